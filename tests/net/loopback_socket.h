// A test's own UDP socket on 127.0.0.1 at a port the system picks, with a large receive
// buffer: it sends datagrams to a control's socket and catches what a control sends.
#pragma once

#include <netinet/in.h>

#include <atomic>
#include <cstdint>
#include <optional>
#include <span>
#include <thread>
#include <vector>

namespace net::test {

using Datagram = std::vector<uint8_t>;

class LoopbackSocket {
 public:
  LoopbackSocket();
  ~LoopbackSocket();
  LoopbackSocket(const LoopbackSocket&) = delete;
  LoopbackSocket& operator=(const LoopbackSocket&) = delete;

  int fd() const { return fd_; }
  uint16_t Port() const;  // host order

  // Sends bytes to 127.0.0.1:port; true when the whole datagram went out.
  bool SendTo(uint16_t port, std::span<const uint8_t> bytes) const;
  // The next datagram, waiting at most waitMs for it.
  std::optional<Datagram> Receive(int waitMs = 5000);
  // Whether a datagram is waiting now.
  bool HasMore() const;

 private:
  int fd_ = -1;
};

// The port a socket is bound to, host order; 0 when it is none.
uint16_t BoundPort(int fd);

// Descriptors open in this process.
int OpenDescriptors();

// Catches a read that waits on a blocking socket: should the code under test still be
// running after ten seconds, it sends an empty datagram to port every 50 ms from peer, which
// wakes such a read, and records that it had to.
class ReadWatchdog {
 public:
  ReadWatchdog(const LoopbackSocket& peer, uint16_t port);
  ~ReadWatchdog();  // stops it
  ReadWatchdog(const ReadWatchdog&) = delete;
  ReadWatchdog& operator=(const ReadWatchdog&) = delete;

  // Stops it; whether it had to wake a read.
  bool Stop();

 private:
  std::atomic<bool> done_{false};
  std::atomic<bool> woke_{false};
  std::thread thread_;
};

}  // namespace net::test
