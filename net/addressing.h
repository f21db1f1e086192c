// IPv4 addresses as the control holds them: dotted text, turned into a number only when a
// socket is opened or a datagram sent; and the tests on socket numbers that the address
// methods make. Header-only, so the control can use it without linking the network code.
#pragma once

#include <cstdint>

#include "platform/winsock/winsock.h"

namespace net {

// inet_addr of the text, in host byte order; text that does not convert (or none) gives
// 255.255.255.255, as inet_addr does.
inline uint32_t AddressFromText(const char* dottedIp) {
  if (dottedIp == nullptr) return INADDR_NONE;
  return ntohl(inet_addr(dottedIp));
}

// 224.0.0.0 to 239.255.255.255: the top four bits are 1110.
constexpr bool IsGroupAddress(uint32_t hostOrderAddress) {
  return (hostOrderAddress >> 28) == 0xE;
}

// True when s is an open IPv4 datagram socket of this process: one that video can be
// sent on and read from. Files, pipes, connections and sockets of other families are not.
inline bool IsIPv4DatagramSocket(SOCKET s) {
  if (s < 0) return false;
  int type = 0;
  int domain = 0;
  socklen_t typeLength = sizeof type;
  socklen_t domainLength = sizeof domain;
  if (getsockopt(s, SOL_SOCKET, SO_TYPE, &type, &typeLength) != 0) return false;
  if (getsockopt(s, SOL_SOCKET, SO_DOMAIN, &domain, &domainLength) != 0) return false;
  return type == SOCK_DGRAM && domain == AF_INET;
}

}  // namespace net
