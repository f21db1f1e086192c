// Limits a host puts on every socket of its process while it runs content it does not
// trust (a web page): which destinations datagrams may go to, which groups a socket may
// join, and the greatest multicast scope (time to live) a socket may set. Without limits,
// the default and after ClearSocketLimits, nothing is refused. The counted datagram calls
// (datagram_io.h), WSAJoinLeaf and WSAIoctl keep to them; what they refuse fails with
// WSAEACCES and is counted. Safe to use from any thread.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/winsock/winsock.h"

namespace platform {

struct SocketEndpoint {
  uint32_t address = 0;  // host order
  uint16_t port = 0;
  bool operator==(const SocketEndpoint&) const = default;
};

struct SocketLimits {
  std::vector<SocketEndpoint> destinations;  // unicast or group
  std::vector<uint32_t> groups;              // that may be joined, host order
  int maxMulticastScope = 1;                 // a larger scope is lowered to this
};

struct SocketLimitCounters {
  uint64_t datagramsRefused = 0;
  uint64_t joinsRefused = 0;
  uint64_t scopesLowered = 0;
};

void LimitSockets(const SocketLimits& limits);
void ClearSocketLimits();
SocketLimitCounters GetSocketLimitCounters();

// What the calls ask: whether a datagram may go to `to` (a refusal is counted), whether
// the group may be joined, and the scope a socket gets when it asks for `scope`.
bool MaySendTo(const sockaddr_in& to);
bool MayJoin(const sockaddr_in& group);
int AllowedMulticastScope(int scope);

}  // namespace platform
