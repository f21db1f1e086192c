// The one routine that opens a video socket: a UDP socket bound to the given address and
// port, non-blocking, with 500000-byte buffers; for a group address a member of that group,
// bound to any local address at the port, with multicast scope 16.
#pragma once

#include <cstdint>

#include "platform/winsock/winsock.h"

namespace net {

inline constexpr int kVideoSocketBufferSize = 500000;
inline constexpr int kMulticastScope = 16;

// address in host byte order. Returns the socket, or -1 with everything it created closed
// when creating it, address reuse, binding, non-blocking mode or, for a group, the scope or
// the join fails (a buffer size the kernel grants smaller is no failure).
SOCKET OpenVideoSocket(uint32_t hostOrderAddress, uint16_t port);

}  // namespace net
