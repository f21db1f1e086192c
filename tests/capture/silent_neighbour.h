// A destination that takes datagrams and never answers, in a network namespace of the
// test's own: a TAP interface at 10.213.0.1/24 whose other end nobody reads. The address
// 10.213.0.2 is never resolved, so every datagram sent towards it waits in the kernel's
// neighbour queue, holding its socket's send buffer, for as long as resolution is retried
// (an hour here): a send on a blocking socket with a small buffer soon waits that long.
//
// Enter it on the test's main thread before it makes any socket or thread; the process
// stays in the namespace. Needs root and /dev/net/tun.
#pragma once

#include <memory>
#include <string>

namespace capture::test {

class SilentNeighbour {
 public:
  // Null, with the reason in why, when the namespace or the interface cannot be made.
  static std::unique_ptr<SilentNeighbour> Enter(std::string& why);
  ~SilentNeighbour();
  SilentNeighbour(const SilentNeighbour&) = delete;
  SilentNeighbour& operator=(const SilentNeighbour&) = delete;

  static constexpr const char* kAddress = "10.213.0.2";

 private:
  explicit SilentNeighbour(int tap) : tap_(tap) {}
  int tap_;
};

}  // namespace capture::test
