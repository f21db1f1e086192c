/*
 * Receives UDP datagrams on loopback, either read directly by the test or gathered by a background
 * thread. Both ways read the same socket and each datagram goes to one reader, so direct reads
 * belong outside the time between StartCollecting and StopCollecting. The thread appends to a list
 * under a mutex; StopCollecting ends the thread, empties the socket and hands the list over.
 */
#include "tests/support/udp_receiver.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace velmora::test {
namespace {

constexpr int kWaitMs = 5000;
// Larger than any UDP payload over IPv4, so recv does not cut a datagram short.
constexpr size_t kLargest = 65536;

}  // namespace

UdpReceiver::UdpReceiver() {
  fd_ = ::socket(AF_INET, SOCK_DGRAM, 0);
  if (fd_ < 0) throw std::runtime_error("socket");
  const int size = 8 << 20;
  ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &size, sizeof(size));
  sockaddr_in addr = {};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  if (::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) {
    ::close(fd_);
    throw std::runtime_error("bind");
  }
}

UdpReceiver::~UdpReceiver() {
  // Destroying a std::thread that is still joinable ends the program, and the thread must be done
  // with fd_ before it is closed.
  if (collecting_) StopCollecting();
  ::close(fd_);
}

uint16_t UdpReceiver::Port() const {
  return ntohs(Address().sin_port);
}

sockaddr_in UdpReceiver::Address() const {
  sockaddr_in addr = {};
  socklen_t len = sizeof(addr);
  ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
  return addr;
}

std::vector<Datagram> UdpReceiver::ReceiveAll(size_t count) {
  std::vector<Datagram> out;
  Datagram buf(kLargest);
  while (out.size() < count) {
    pollfd p = {fd_, POLLIN, 0};
    // The wait starts afresh for each datagram, so three slow ones can take almost 15 seconds; a
    // timeout returns what has come so far.
    if (::poll(&p, 1, kWaitMs) <= 0) break;
    const ssize_t n = ::recv(fd_, buf.data(), buf.size(), 0);
    if (n < 0) break;
    out.emplace_back(buf.begin(), buf.begin() + n);
  }
  return out;
}

bool UdpReceiver::HasMore() const {
  pollfd p = {fd_, POLLIN, 0};
  return ::poll(&p, 1, 0) > 0;
}

std::optional<sockaddr_in> UdpReceiver::TakeSender() {
  Datagram buf(kLargest);
  sockaddr_in from = {};
  socklen_t len = sizeof(from);
  const ssize_t n = ::recvfrom(fd_, buf.data(), buf.size(), MSG_DONTWAIT,
                               reinterpret_cast<sockaddr*>(&from), &len);
  if (n < 0) return std::nullopt;
  return from;
}

void UdpReceiver::StartCollecting() {
  // Set before the thread starts, or its loop could see false and end at once.
  collecting_ = true;
  collector_ = std::thread([this] {
    Datagram buf(kLargest);
    while (collecting_) {
      pollfd p = {fd_, POLLIN, 0};
      // The short wait lets the loop notice within about 20 ms that collecting_ has become false.
      if (::poll(&p, 1, 20) <= 0) continue;
      const ssize_t n = ::recv(fd_, buf.data(), buf.size(), MSG_DONTWAIT);
      if (n < 0) continue;
      std::lock_guard lock(mutex_);
      collected_.emplace_back(buf.begin(), buf.begin() + n);
    }
  });
}

std::vector<Datagram> UdpReceiver::StopCollecting() {
  collecting_ = false;
  if (collector_.joinable()) collector_.join();
  // What is still queued counts as collected.
  Datagram buf(kLargest);
  std::lock_guard lock(mutex_);
  for (;;) {
    const ssize_t n = ::recv(fd_, buf.data(), buf.size(), MSG_DONTWAIT);
    // Zero is a datagram without bytes, which is kept; a negative result ends the draining.
    if (n < 0) break;
    collected_.emplace_back(buf.begin(), buf.begin() + n);
  }
  // Moving the list out leaves it empty, so the next round counts from zero.
  return std::move(collected_);
}

size_t UdpReceiver::CollectedCount() const {
  std::lock_guard lock(mutex_);
  return collected_.size();
}

UdpSender::UdpSender() {
  fd_ = ::socket(AF_INET, SOCK_DGRAM, 0);
  if (fd_ < 0) throw std::runtime_error("socket");
}

UdpSender::~UdpSender() {
  ::close(fd_);
}

}  // namespace velmora::test
