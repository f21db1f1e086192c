// The host's own sockets and address checks: whether an address can be bound before a
// control is asked to bind it, whether an address is a multicast group, and a UDP socket
// that a host binds itself and hands to a receiving control (SetRemoteIPAddress takes a
// socket of the host's), so that it knows the port that video arrives on.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/values.h"

namespace host {

// Why local cannot be bound (the system's words), empty when it can.
std::string CheckBindable(const Endpoint& local);

// 224.0.0.0 to 239.255.255.255.
bool IsGroupAddress(const std::string& dottedIp);

// A UDP socket as the kernel lists it (/proc/net/udp, /proc/net/udp6).
struct BoundUdpSocket {
  std::string ip;  // dotted IPv4; "0.0.0.0" for an IPv6 socket on every address
  uint16_t port = 0;
  uid_t uid = 0;
  unsigned long inode = 0;
};
// The sockets in such a listing; IPv6 ones only when they receive IPv4 too (bound to every
// address, or to an IPv4-mapped one). Lines that are not a socket are skipped.
std::vector<BoundUdpSocket> ParseUdpSockets(std::string_view listing, bool ipv6);

// The UDP sockets of user uid that datagrams to local could reach: bound to its port, at
// its address or at every address (or local is at every address). The sockets' options let
// a second socket bind beside them without a word, and the two then share what arrives.
std::vector<BoundUdpSocket> SocketsSharingPort(const Endpoint& local, uid_t uid);

// Who holds the socket: "velmora (pid 1234)"; empty when no process of ours shows it.
std::string SocketHolder(unsigned long inode);

// An IPv4 UDP socket of the host's, closed with the object. A control never closes a socket
// handed to it, so the host does, once the control is gone.
class HostSocket {
 public:
  // Bound to ip at a port the system chooses, non-blocking, with the control's buffer
  // sizes; nothing when it cannot be had (why in *error).
  static std::optional<HostSocket> BindAnyPort(const std::string& ip, std::string* error);

  HostSocket(HostSocket&& other) noexcept;
  HostSocket& operator=(HostSocket&& other) noexcept;
  HostSocket(const HostSocket&) = delete;
  HostSocket& operator=(const HostSocket&) = delete;
  ~HostSocket();

  int fd() const { return fd_; }
  uint16_t port() const { return port_; }

 private:
  HostSocket(int fd, uint16_t port) : fd_(fd), port_(port) {}

  int fd_ = -1;
  uint16_t port_ = 0;
};

}  // namespace host
