#include "tests/net/loopback_socket.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>

namespace net::test {

LoopbackSocket::LoopbackSocket() {
  fd_ = ::socket(AF_INET, SOCK_DGRAM, 0);
  if (fd_ < 0) throw std::runtime_error("socket");
  const int size = 8 << 20;
  ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // No destructor runs for an object whose constructor throws, so the descriptor is closed here.
  if (::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd_);
    throw std::runtime_error("bind");
  }
}

LoopbackSocket::~LoopbackSocket() {
  ::close(fd_);
}

uint16_t LoopbackSocket::Port() const {
  return BoundPort(fd_);
}

bool LoopbackSocket::SendTo(uint16_t port, std::span<const uint8_t> bytes) const {
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  to.sin_port = htons(port);
  const ssize_t sent =
      ::sendto(fd_, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
  return sent == static_cast<ssize_t>(bytes.size());
}

std::optional<Datagram> LoopbackSocket::Receive(int waitMs) {
  pollfd p{fd_, POLLIN, 0};
  if (::poll(&p, 1, waitMs) <= 0) return std::nullopt;
  // Larger than any UDP payload over IPv4, so recv cuts nothing off. An empty datagram gives an
  // empty vector, not nullopt.
  Datagram buf(65536);
  const ssize_t n = ::recv(fd_, buf.data(), buf.size(), 0);
  if (n < 0) return std::nullopt;
  buf.resize(static_cast<size_t>(n));
  return buf;
}

bool LoopbackSocket::HasMore() const {
  pollfd p{fd_, POLLIN, 0};
  return ::poll(&p, 1, 0) > 0;
}

uint16_t BoundPort(int fd) {
  sockaddr_in addr{};
  socklen_t length = sizeof addr;
  if (fd < 0 || ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &length) != 0) return 0;
  return ntohs(addr.sin_port);
}

int OpenDescriptors() {
  int n = 0;
  DIR* dir = ::opendir("/proc/self/fd");
  if (dir == nullptr) return -1;
  while (dirent* e = ::readdir(dir)) n += e->d_name[0] != '.';
  ::closedir(dir);
  return n - 1;  // the directory's own descriptor
}

ReadWatchdog::ReadWatchdog(const LoopbackSocket& peer, uint16_t port)
    : thread_([this, &peer, port] {
        // 200 naps of 50 ms make the ten seconds. done_ is checked between naps, so Stop waits for
        // about one nap.
        for (int i = 0; i < 200 && !done_; ++i)
          std::this_thread::sleep_for(std::chrono::milliseconds(50));
        while (!done_) {
          woke_ = true;
          peer.SendTo(port, {});
          std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
      }) {}

ReadWatchdog::~ReadWatchdog() {
  Stop();
}

bool ReadWatchdog::Stop() {
  done_ = true;
  // The destructor calls Stop again after an explicit call; the second time there is nothing left
  // to join.
  if (thread_.joinable()) thread_.join();
  return woke_;
}

}  // namespace net::test
