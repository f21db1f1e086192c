/*
 * Checks IPv4 UDP addresses with short-lived sockets, finds out from /proc who else uses a port,
 * and owns a socket bound to a port the system picks. SocketsSharingPort reads the kernel's
 * listings and ParseUdpSockets decodes them through LocalAddress; the inode of an entry it returns
 * is what SocketHolder then looks for among the open descriptors of processes. HostSocket keeps
 * one descriptor with a single owner, and a descriptor of -1 marks an object that owns none.
 */
#include "host/sockets.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <utility>

namespace host {
namespace {

// What OpenVideoSocket gives the sockets it opens.
constexpr int kBufferBytes = 500000;

// Expects dotted IPv4: on other text inet_pton writes nothing and the address stays 0.0.0.0.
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
  // With this option a port still counts as bindable when the UDP socket holding it set the option
  // too; SocketsSharingPort finds such neighbours.
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  const sockaddr_in addr = Address(local.ip, local.port);
  const bool bound = bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0;
  // errno is read before close, which could overwrite it.
  const std::string why = bound ? "" : std::strerror(errno);
  close(fd);
  return why;
}

bool IsGroupAddress(const std::string& dottedIp) {
  in_addr addr{};
  if (inet_pton(AF_INET, dottedIp.c_str(), &addr) != 1) return false;
  return (ntohl(addr.s_addr) >> 28) == 0xE;
}

namespace {

// Reads to the end of the stream instead of asking for the size, which /proc files report as 0. A
// file that cannot be opened gives an empty string.
std::string ReadWhole(const std::string& path) {
  std::ifstream in(path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// "0100007F:1770" (the address as the kernel's 32-bit words print, the port in hex).
std::optional<std::pair<std::string, uint16_t>> LocalAddress(const std::string& field, bool ipv6) {
  const size_t colon = field.find(':');
  const size_t hexDigits = ipv6 ? 32 : 8;
  // A missing colon is refused here too, as npos never equals hexDigits. The 5 is the colon and
  // four port digits.
  if (colon != hexDigits || field.size() != colon + 5) return std::nullopt;
  if (field.find_first_not_of("0123456789ABCDEFabcdef:") != std::string::npos) return std::nullopt;
  // The kernel prints each word of the network-order address as a native number, so the parsed
  // value goes into s_addr without a swap: on a little-endian machine 0100007F is stored as 7F 00
  // 00 01, which is 127.0.0.1.
  const auto word = [&](size_t i) {
    return static_cast<uint32_t>(std::strtoul(field.substr(i * 8, 8).c_str(), nullptr, 16));
  };
  in_addr v4{};
  if (ipv6) {
    // Every address (::), or ::ffff:a.b.c.d; the words hold the address's bytes in order.
    const bool any = word(0) == 0 && word(1) == 0 && word(2) == 0 && word(3) == 0;
    const bool mapped = word(0) == 0 && word(1) == 0 && word(2) == htonl(0xFFFF);
    if (!any && !mapped) return std::nullopt;
    v4.s_addr = any ? 0 : word(3);
  } else {
    v4.s_addr = word(0);
  }
  char dotted[INET_ADDRSTRLEN] = {};
  inet_ntop(AF_INET, &v4, dotted, sizeof dotted);
  // The port is printed in host order, unlike the address, so it needs no ntohs: 1770 is 6000.
  const auto port =
      static_cast<uint16_t>(std::strtoul(field.substr(colon + 1).c_str(), nullptr, 16));
  return std::make_pair(std::string(dotted), port);
}

}  // namespace

std::vector<BoundUdpSocket> ParseUdpSockets(std::string_view listing, bool ipv6) {
  std::vector<BoundUdpSocket> sockets;
  std::istringstream lines{std::string(listing)};
  std::string line;
  while (std::getline(lines, line)) {
    // sl local_address rem_address st tx_queue:rx_queue tr:tm->when retrnsmt uid timeout inode
    std::istringstream fields(line);
    std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
    // The columns after the inode are ignored, and a line with fewer than ten fields is skipped.
    if (!(fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >>
          timeout >> inode))
      continue;
    if (slot.empty() || slot.back() != ':') continue;  // the heading
    const auto address = LocalAddress(local, ipv6);
    // uid and inode are read as text and checked, because strtoul would quietly turn other text
    // into 0.
    if (!address || uid.find_first_not_of("0123456789") != std::string::npos ||
        inode.find_first_not_of("0123456789") != std::string::npos)
      continue;
    sockets.push_back({address->first, address->second,
                       static_cast<uid_t>(std::strtoul(uid.c_str(), nullptr, 10)),
                       std::strtoul(inode.c_str(), nullptr, 10)});
  }
  return sockets;
}

std::vector<BoundUdpSocket> SocketsSharingPort(const Endpoint& local, uid_t uid) {
  std::vector<BoundUdpSocket> sharing;
  for (const bool ipv6 : {false, true}) {
    const std::string listing = ReadWhole(ipv6 ? "/proc/net/udp6" : "/proc/net/udp");
    for (BoundUdpSocket& s : ParseUdpSockets(listing, ipv6)) {
      const bool overlaps = s.ip == local.ip || s.ip == "0.0.0.0" || local.ip == "0.0.0.0";
      if (s.uid == uid && s.port == local.port && overlaps) sharing.push_back(std::move(s));
    }
  }
  return sharing;
}

std::string SocketHolder(unsigned long inode) {
  namespace fs = std::filesystem;
  // The link of a socket's descriptor in /proc/PID/fd reads like this.
  const fs::path target = "socket:[" + std::to_string(inode) + "]";
  // Processes come and go while they are looked at: every step takes its error, none throws.
  std::error_code ec;
  for (fs::directory_iterator process("/proc", ec), end; !ec && process != end;
       process.increment(ec)) {
    const std::string pid = process->path().filename();
    if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
    std::error_code fdError;
    // A process whose fd folder may not be read sets fdError and is passed over, while the outer
    // walk goes on.
    for (fs::directory_iterator fd(process->path() / "fd", fdError); !fdError && fd != end;
         fd.increment(fdError)) {
      std::error_code linkError;
      // A descriptor closed in the meantime gives an empty path, which does not match.
      if (fs::read_symlink(fd->path(), linkError) != target) continue;
      std::string name = ReadWhole(process->path() / "comm");
      while (!name.empty() && name.back() == '\n') name.pop_back();
      return name + " (pid " + pid + ")";
    }
  }
  return {};
}

std::optional<HostSocket> HostSocket::BindAnyPort(const std::string& ip, std::string* error) {
  const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    *error = std::strerror(errno);
    return std::nullopt;
  }
  // Owned from here on, so the early return below closes the descriptor.
  HostSocket owned(fd, 0);
  setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &kBufferBytes, sizeof kBufferBytes);
  setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &kBufferBytes, sizeof kBufferBytes);
  sockaddr_in addr = Address(ip, 0);
  socklen_t length = sizeof addr;
  // Binding to port 0 lets the system choose; getsockname then overwrites addr with the port it
  // chose.
  if (bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &length) != 0) {
    *error = std::strerror(errno);
    return std::nullopt;
  }
  owned.port_ = ntohs(addr.sin_port);
  return owned;
}

// The source is left with -1, so its destructor closes nothing.
HostSocket::HostSocket(HostSocket&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), port_(other.port_) {}

HostSocket& HostSocket::operator=(HostSocket&& other) noexcept {
  // Without this test a self-move would close the descriptor and keep its number.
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
