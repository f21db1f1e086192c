/*
 * Moves single IPv4 datagrams through the POSIX socket calls and keeps the per-socket traffic
 * counters up to date. Both send functions ask MaySendTo before they touch the socket and add to
 * the counters only after the system took the datagram, so refused and failed sends leave the
 * traffic counts alone. Failures come back as SOCKET_ERROR with the reason in errno.
 */
#include "platform/winsock/datagram_io.h"

#include <sys/uio.h>

#include <cerrno>

#include "platform/winsock/socket_counters.h"
#include "platform/winsock/socket_limits.h"

namespace platform {

int SendDatagram(SOCKET s, std::span<const uint8_t> bytes, const sockaddr_in& to) {
  if (!MaySendTo(to)) {
    errno = EACCES;
    return SOCKET_ERROR;
  }
  // MSG_DONTWAIT makes this one call non-blocking whatever mode the socket is in; MSG_NOSIGNAL
  // turns a broken connection into an error return instead of SIGPIPE.
  const ssize_t sent = sendto(s, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT,
                              reinterpret_cast<const sockaddr*>(&to), sizeof to);
  if (sent < 0) return SOCKET_ERROR;
  CountSent(s, static_cast<uint64_t>(sent));
  return static_cast<int>(sent);
}

int SendDatagramGather(SOCKET s, std::span<const uint8_t> head, std::span<const uint8_t> body,
                       const sockaddr_in& to) {
  if (!MaySendTo(to)) {
    errno = EACCES;
    return SOCKET_ERROR;
  }
  // iovec has only a non-const pointer because receives use it too; sendmsg just reads the pieces,
  // so the casts are sound.
  iovec pieces[2] = {
      {const_cast<uint8_t*>(head.data()), head.size()},
      {const_cast<uint8_t*>(body.data()), body.size()},
  };
  msghdr message{};
  message.msg_name = const_cast<sockaddr_in*>(&to);
  message.msg_namelen = sizeof to;
  message.msg_iov = pieces;
  message.msg_iovlen = 2;
  // Never waits: the caller is the capture thread, and a socket that cannot take the
  // datagram now (a full buffer, a peer that does not read) fails this send instead.
  const ssize_t sent = sendmsg(s, &message, MSG_NOSIGNAL | MSG_DONTWAIT);
  if (sent < 0) return SOCKET_ERROR;
  CountSent(s, static_cast<uint64_t>(sent));
  return static_cast<int>(sent);
}

int ReceiveDatagram(SOCKET s, std::span<uint8_t> buf) {
  const ssize_t got = recvfrom(s, buf.data(), buf.size(), 0, nullptr, nullptr);
  if (got < 0) return SOCKET_ERROR;
  // Zero is a valid result: an empty datagram counts as one datagram of 0 bytes.
  CountReceived(s, static_cast<uint64_t>(got));
  return static_cast<int>(got);
}

sockaddr_in MakeDestination(const char* dottedIp, uint16_t port) {
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(port);
  // Null text gives the same address that inet_addr returns for text it cannot parse,
  // 255.255.255.255.
  to.sin_addr.s_addr = dottedIp != nullptr ? inet_addr(dottedIp) : htonl(INADDR_NONE);
  return to;
}

}  // namespace platform
