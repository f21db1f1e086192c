// Traffic counters per socket, so that a host or a test can watch what a control sends
// and receives without touching it. Only traffic that goes through the counted calls of
// datagram_io.h is seen. The counters of a socket number start again at zero when a
// socket with that number is opened through WSASocketA or OpenVideoSocket, and stay
// readable after it is closed. Safe to use from any thread.
#pragma once

#include <cstdint>

#include "platform/winsock/winsock.h"

namespace platform {

struct SocketCounters {
  uint64_t datagramsSent = 0;
  uint64_t bytesSent = 0;
  uint64_t datagramsReceived = 0;
  uint64_t bytesReceived = 0;
};

SocketCounters GetSocketCounters(SOCKET s);
// Sum over every socket of the process since load.
SocketCounters GetTotalSocketCounters();
void ResetSocketCounters(SOCKET s);

void CountSent(SOCKET s, uint64_t bytes);
void CountReceived(SOCKET s, uint64_t bytes);

}  // namespace platform
