// Test sockets on loopback: a receiver bound to 127.0.0.1 at a port the system picks, and
// an unbound sender. The receiver can also collect on a thread of its own, so that a fast
// sender does not overrun the socket's buffer while the test's thread pumps messages.
#pragma once

#include <netinet/in.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace velmora::test {

using Datagram = std::vector<uint8_t>;

class UdpReceiver {
 public:
  UdpReceiver();
  ~UdpReceiver();
  UdpReceiver(const UdpReceiver&) = delete;
  UdpReceiver& operator=(const UdpReceiver&) = delete;

  int fd() const { return fd_; }
  uint16_t Port() const;  // host order
  sockaddr_in Address() const;

  // Reads up to count datagrams, waiting at most a few seconds for each.
  std::vector<Datagram> ReceiveAll(size_t count);
  // Whether a datagram is waiting now.
  bool HasMore() const;
  // Reads the datagram waiting now and answers where it came from; none when none waits.
  std::optional<sockaddr_in> TakeSender();

  // Collecting on a thread: everything that arrives until StopCollecting.
  void StartCollecting();
  std::vector<Datagram> StopCollecting();
  size_t CollectedCount() const;

 private:
  int fd_ = -1;
  std::atomic<bool> collecting_{false};
  std::thread collector_;
  mutable std::mutex mutex_;
  std::vector<Datagram> collected_;
};

class UdpSender {
 public:
  UdpSender();
  ~UdpSender();
  UdpSender(const UdpSender&) = delete;
  UdpSender& operator=(const UdpSender&) = delete;
  int fd() const { return fd_; }

 private:
  int fd_ = -1;
};

}  // namespace velmora::test
