#include "net/open_video_socket.h"

#include "net/addressing.h"
#include "platform/winsock/socket_counters.h"

namespace net {

namespace {

SOCKET CloseAndFail(SOCKET s) {
  closesocket(s);
  return INVALID_SOCKET;
}

}  // namespace

SOCKET OpenVideoSocket(uint32_t hostOrderAddress, uint16_t port) {
  const bool group = IsGroupAddress(hostOrderAddress);

  SOCKET s = group ? WSASocketA(AF_INET, SOCK_DGRAM, IPPROTO_UDP, nullptr, 0,
                                WSA_FLAG_OVERLAPPED | WSA_FLAG_MULTIPOINT_C_LEAF |
                                    WSA_FLAG_MULTIPOINT_D_LEAF)
                   : socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (s == INVALID_SOCKET) return INVALID_SOCKET;
  platform::ResetSocketCounters(s);

  const int on = 1;
  if (setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0) return CloseAndFail(s);

  // The kernel may grant less (net.core.rmem_max); a smaller buffer is no failure.
  const int size = kVideoSocketBufferSize;
  setsockopt(s, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
  setsockopt(s, SOL_SOCKET, SO_SNDBUF, &size, sizeof size);

  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_port = htons(port);
  local.sin_addr.s_addr = htonl(group ? INADDR_ANY : hostOrderAddress);
  // Linux lets a datagram socket bind the limited broadcast address, which is also what
  // text that does not convert turns into; such a socket would open yet never receive
  // video, so it is refused as a bind failure, as the system expects.
  if (!group && hostOrderAddress == INADDR_BROADCAST) return CloseAndFail(s);
  if (bind(s, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
    return CloseAndFail(s);
  }

  ULONG nonBlocking = 1;
  if (ioctlsocket(s, FIONBIO, &nonBlocking) != 0) return CloseAndFail(s);

  if (!group) return s;

  int32_t scope = kMulticastScope;
  DWORD returned = 0;
  if (WSAIoctl(s, SIO_MULTICAST_SCOPE, &scope, sizeof scope, nullptr, 0, &returned, nullptr,
               nullptr) != 0) {
    return CloseAndFail(s);
  }

  sockaddr_in groupAddress = local;
  groupAddress.sin_addr.s_addr = htonl(hostOrderAddress);
  if (WSAJoinLeaf(s, reinterpret_cast<const sockaddr*>(&groupAddress), sizeof groupAddress, nullptr,
                  nullptr, nullptr, nullptr, JL_RECEIVER_ONLY) == INVALID_SOCKET) {
    return CloseAndFail(s);
  }
  return s;
}

}  // namespace net
