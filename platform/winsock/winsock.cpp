/*
 * Implements a small set of Winsock calls on POSIX file descriptors. Arguments that cannot be
 * honoured are refused through Fail before any system call is made, while a failing system call
 * leaves its own errno in place. WSAGetLastError reads that same errno, so a caller must ask
 * before another call overwrites it. Multicast scope and group joins also pass through the
 * process's socket limits.
 */
#include "platform/winsock/winsock.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/winsock/socket_counters.h"
#include "platform/winsock/socket_limits.h"

namespace {

// SOCKET_ERROR and INVALID_SOCKET are both -1, so functions that return a SOCKET can use this too.
int Fail(int error) {
  errno = error;
  return SOCKET_ERROR;
}

}  // namespace

int closesocket(SOCKET s) {
  if (s < 0) return Fail(ENOTSOCK);
  return close(s) == 0 ? 0 : SOCKET_ERROR;
}

int ioctlsocket(SOCKET s, long cmd, ULONG* argp) {
  if (argp == nullptr) return Fail(EFAULT);
  if (cmd != static_cast<long>(FIONBIO)) return Fail(EINVAL);
  const int flags = fcntl(s, F_GETFL);
  if (flags < 0) return SOCKET_ERROR;
  // Starts from the flags just read so that only O_NONBLOCK changes and the other status flags
  // survive.
  const int wanted = *argp != 0 ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK);
  return fcntl(s, F_SETFL, wanted) == 0 ? 0 : SOCKET_ERROR;
}

SOCKET WSASocketA(int af, int type, int protocol, LPWSAPROTOCOL_INFOA lpProtocolInfo, GROUP g,
                  DWORD dwFlags) {
  constexpr DWORD kKnownFlags = WSA_FLAG_OVERLAPPED | WSA_FLAG_MULTIPOINT_C_ROOT |
                                WSA_FLAG_MULTIPOINT_C_LEAF | WSA_FLAG_MULTIPOINT_D_ROOT |
                                WSA_FLAG_MULTIPOINT_D_LEAF;
  if (lpProtocolInfo != nullptr || g != 0 || (dwFlags & ~kKnownFlags) != 0) {
    return Fail(EINVAL);
  }
  // Setting close-on-exec during creation leaves no moment in which another thread's fork and exec
  // could inherit the socket.
  const SOCKET s = socket(af, type | SOCK_CLOEXEC, protocol);
  // The system reuses descriptor numbers, so without this a new socket would carry on the counts
  // of a closed one.
  if (s >= 0) platform::ResetSocketCounters(s);
  return s;
}

int WSAIoctl(SOCKET s, DWORD dwIoControlCode, LPVOID lpvInBuffer, DWORD cbInBuffer,
             LPVOID /*lpvOutBuffer*/, DWORD /*cbOutBuffer*/, DWORD* lpcbBytesReturned,
             LPWSAOVERLAPPED lpOverlapped, LPWSAOVERLAPPED_COMPLETION_ROUTINE lpCompletionRoutine) {
  if (lpOverlapped != nullptr || lpCompletionRoutine != nullptr) return Fail(EOPNOTSUPP);
  if (dwIoControlCode != SIO_MULTICAST_SCOPE) return Fail(EOPNOTSUPP);
  if (lpvInBuffer == nullptr || cbInBuffer < sizeof(int32_t)) return Fail(EFAULT);
  int32_t scope;
  // Copied rather than dereferenced, because the caller's buffer need not be aligned for an
  // int32_t.
  std::memcpy(&scope, lpvInBuffer, sizeof scope);
  // A scope over the limit is no error: the call succeeds with the lowered value.
  const int ttl = platform::AllowedMulticastScope(scope);
  if (setsockopt(s, IPPROTO_IP, IP_MULTICAST_TTL, &ttl, sizeof ttl) != 0) return SOCKET_ERROR;
  if (lpcbBytesReturned != nullptr) *lpcbBytesReturned = 0;
  return 0;
}

SOCKET WSAJoinLeaf(SOCKET s, const sockaddr* name, int namelen, LPWSABUF lpCallerData,
                   LPWSABUF lpCalleeData, LPQOS lpSQOS, LPQOS lpGQOS, DWORD dwFlags) {
  if (name == nullptr || namelen < static_cast<int>(sizeof(sockaddr_in))) return Fail(EFAULT);
  if (lpCallerData != nullptr || lpCalleeData != nullptr || lpSQOS != nullptr ||
      lpGQOS != nullptr) {
    return Fail(EOPNOTSUPP);
  }
  if (dwFlags != JL_SENDER_ONLY && dwFlags != JL_RECEIVER_ONLY && dwFlags != JL_BOTH) {
    return Fail(EINVAL);
  }
  sockaddr_in group;
  std::memcpy(&group, name, sizeof group);
  if (group.sin_family != AF_INET || !IN_MULTICAST(ntohl(group.sin_addr.s_addr))) {
    return Fail(EINVAL);
  }
  // Asked before the sender-only return below, so a sender naming a group outside the limits is
  // refused and counted as well.
  if (!platform::MayJoin(group)) return Fail(EACCES);
  // A sender needs no membership to reach a group.
  if (dwFlags == JL_SENDER_ONLY) return s;
  ip_mreq request{};
  request.imr_multiaddr = group.sin_addr;
  request.imr_interface.s_addr = htonl(INADDR_ANY);
  if (setsockopt(s, IPPROTO_IP, IP_ADD_MEMBERSHIP, &request, sizeof request) != 0) {
    return INVALID_SOCKET;
  }
  // This is the same descriptor and not a second one, so it must be closed only once.
  return s;
}

int WSAGetLastError() {
  return errno;
}
