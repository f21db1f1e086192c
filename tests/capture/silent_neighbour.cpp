/*
 * Builds a network in which datagrams to a neighbour are never delivered: a fresh namespace holds
 * one TAP interface, and nothing here reads its descriptor or answers address resolution. Enter
 * sets it up step by step and returns null with the reason in why when a checked step fails. The
 * returned object owns the descriptor, and the interface lasts only as long as that stays open.
 */
#include "tests/capture/silent_neighbour.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/if_tun.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>

#include "tests/net/net_namespace.h"

namespace capture::test {
namespace {

constexpr const char* kInterface = "vtap0";

std::string Failed(const char* what) {
  return std::string(what) + ": " + std::strerror(errno);
}

void SetAddress(sockaddr* target, const char* dotted) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  inet_pton(AF_INET, dotted, &a.sin_addr);
  std::memcpy(target, &a, sizeof a);
}

}  // namespace

std::unique_ptr<SilentNeighbour> SilentNeighbour::Enter(std::string& why) {
  if (!velmora_test::IsRoot()) {
    why = "needs root for a network namespace";
    return nullptr;
  }
  why = velmora_test::EnterFreshNetNamespace(false);
  if (!why.empty()) return nullptr;

  const int tap = open("/dev/net/tun", O_RDWR | O_CLOEXEC);
  if (tap < 0) {
    why = Failed("/dev/net/tun");
    return nullptr;
  }
  // Takes ownership at once, so each early return below closes the descriptor.
  std::unique_ptr<SilentNeighbour> neighbour(new SilentNeighbour(tap));
  ifreq ifr{};
  ifr.ifr_flags = IFF_TAP | IFF_NO_PI;
  std::strncpy(ifr.ifr_name, kInterface, IFNAMSIZ - 1);
  if (ioctl(tap, TUNSETIFF, &ifr) != 0) {
    why = Failed("TUNSETIFF");
    return nullptr;
  }

  const int fd = socket(AF_INET, SOCK_DGRAM, 0);
  ifreq req{};
  std::strncpy(req.ifr_name, kInterface, IFNAMSIZ - 1);
  SetAddress(&req.ifr_addr, "10.213.0.1");
  // The address comes first because Linux refuses a netmask on an interface without one. The
  // request's address, netmask and flags share one union, so each is filled just before its own
  // call.
  const bool addressed = ioctl(fd, SIOCSIFADDR, &req) == 0;
  SetAddress(&req.ifr_netmask, "255.255.255.0");
  const bool masked = addressed && ioctl(fd, SIOCSIFNETMASK, &req) == 0;
  bool up = masked && ioctl(fd, SIOCGIFFLAGS, &req) == 0;
  req.ifr_flags = static_cast<short>(req.ifr_flags | IFF_UP);
  up = up && ioctl(fd, SIOCSIFFLAGS, &req) == 0;
  // The reason is read before close, which could overwrite errno; the && chain skips the calls
  // after a failed one.
  if (!up) why = Failed("the address of vtap0");
  close(fd);
  if (!up) return nullptr;

  // Resolution is retried once an hour, so a queued datagram stays queued for the test.
  std::ofstream(std::string("/proc/sys/net/ipv4/neigh/") + kInterface + "/retrans_time_ms")
      << "3600000\n";
  return neighbour;
}

SilentNeighbour::~SilentNeighbour() {
  close(tap_);
}

}  // namespace capture::test
