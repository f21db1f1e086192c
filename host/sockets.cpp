/*
 * Opens IPv4 UDP sockets, either to try an address and let it go or to keep one for a host.
 * CheckBindable binds a throwaway socket and reports the system's error; BindAnyPort returns a
 * HostSocket that owns its descriptor and knows the port it was given.
 */
#include "host/sockets.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace host {
namespace {

// What OpenVideoSocket gives the sockets it opens.
constexpr int kBufferBytes = 500000;

// ip must already be dotted IPv4, the form ParseEndpoint produces. The port is given in host byte
// order.
sockaddr_in Address(const std::string& ip, uint16_t port) {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  inet_pton(AF_INET, ip.c_str(), &addr.sin_addr);
  return addr;
}

}  // namespace

std::string CheckBindable(const Endpoint& local) {
  const int fd = socket(AF_INET, SOCK_DGRAM, 0);
  if (fd < 0) return std::strerror(errno);
  const int one = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  const sockaddr_in addr = Address(local.ip, local.port);
  const bool bound = bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0;
  // The error text is taken before close, which may change errno.
  const std::string why = bound ? "" : std::strerror(errno);
  close(fd);
  return why;
}

bool IsGroupAddress(const std::string& dottedIp) {
  in_addr addr{};
  if (inet_pton(AF_INET, dottedIp.c_str(), &addr) != 1) return false;
  return (ntohl(addr.s_addr) >> 28) == 0xE;
}

std::optional<HostSocket> HostSocket::BindAnyPort(const std::string& ip, std::string* error) {
  const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    *error = std::strerror(errno);
    return std::nullopt;
  }
  // Owns fd from here on, so the failure return below closes it.
  HostSocket owned(fd, 0);
  setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &kBufferBytes, sizeof kBufferBytes);
  setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &kBufferBytes, sizeof kBufferBytes);
  sockaddr_in addr = Address(ip, 0);
  socklen_t length = sizeof addr;
  if (bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &length) != 0) {
    *error = std::strerror(errno);
    return std::nullopt;
  }
  // getsockname has replaced the port 0 in addr with the one chosen by bind.
  owned.port_ = ntohs(addr.sin_port);
  return owned;
}

HostSocket::HostSocket(HostSocket&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), port_(other.port_) {}

HostSocket& HostSocket::operator=(HostSocket&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) close(fd_);
    fd_ = std::exchange(other.fd_, -1);
    port_ = other.port_;
  }
  return *this;
}

HostSocket::~HostSocket() {
  if (fd_ >= 0) close(fd_);
}

}  // namespace host
