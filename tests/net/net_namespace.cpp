/*
 * Gives the calling process a private network and sets up lo in it through ioctl calls on one
 * datagram socket. The socket has to be made after unshare, because a socket belongs to the
 * namespace it was created in; an earlier one would change the machine's own lo. A step that fails
 * ends the setup and returns its name with the errno text.
 */
#include "tests/net/net_namespace.h"

#include <arpa/inet.h>
#include <net/if.h>
#include <net/route.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace velmora_test {

namespace {

std::string Failed(const char* what) {
  return std::string(what) + ": " + std::strerror(errno);
}

void SetAddress(sockaddr* target, uint32_t hostOrder) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(hostOrder);
  std::memcpy(target, &a, sizeof a);
}

}  // namespace

bool IsRoot() {
  return geteuid() == 0;
}

std::string EnterFreshNetNamespace(bool withGroupRoute) {
  if (unshare(CLONE_NEWNET) != 0) return Failed("unshare(CLONE_NEWNET)");
  const int fd = socket(AF_INET, SOCK_DGRAM, 0);
  if (fd < 0) return Failed("socket");
  ifreq ifr{};
  std::strncpy(ifr.ifr_name, "lo", IFNAMSIZ - 1);
  if (ioctl(fd, SIOCGIFFLAGS, &ifr) != 0) return Failed("SIOCGIFFLAGS lo");
  ifr.ifr_flags = static_cast<short>(ifr.ifr_flags | IFF_UP);
  if (ioctl(fd, SIOCSIFFLAGS, &ifr) != 0) return Failed("SIOCSIFFLAGS lo up");
  if (withGroupRoute) {
    rtentry route{};
    SetAddress(&route.rt_dst, 0xE0000000);
    SetAddress(&route.rt_genmask, 0xF0000000);
    route.rt_flags = RTF_UP;
    char device[] = "lo";
    route.rt_dev = device;
    if (ioctl(fd, SIOCADDRT, &route) != 0) return Failed("SIOCADDRT 224.0.0.0/4 dev lo");
  }
  close(fd);
  return {};
}

}  // namespace velmora_test
