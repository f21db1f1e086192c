// IPv4 addresses as the control holds them: dotted text, turned into a number only when a
// socket is opened or a datagram sent.
#pragma once

#include <cstdint>

#include "platform/winsock/winsock.h"

namespace net {

// inet_addr of the text, in host byte order; text that does not convert gives
// 255.255.255.255, as inet_addr does.
uint32_t AddressFromText(const char* dottedIp);

// 224.0.0.0 to 239.255.255.255: the top four bits are 1110.
constexpr bool IsGroupAddress(uint32_t hostOrderAddress) {
  return (hostOrderAddress >> 28) == 0xE;
}

// A socket field holding 0 or -1 means no socket.
constexpr bool HasSocket(SOCKET s) {
  return s != 0 && s != INVALID_SOCKET;
}

// True when s is an open socket of this process of datagram type, so that it can be sent
// on and read from as a video socket.
bool IsDatagramSocket(SOCKET s);

}  // namespace net
