// OpenVideoSocket on real sockets: plain ones over loopback, group ones in a network
// namespace the test makes itself.
#include "net/open_video_socket.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/select.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "net/addressing.h"
#include "tests/net/net_namespace.h"

namespace net {
namespace {

constexpr uint32_t kLoopback = 0x7F000001;

// The count includes the descriptor that opendir itself holds, so it is one too high. It serves
// for comparing two calls, as both carry the same extra one.
int OpenDescriptors() {
  int n = 0;
  DIR* dir = opendir("/proc/self/fd");
  while (dirent* e = readdir(dir)) n += e->d_name[0] != '.';
  closedir(dir);
  return n;
}

int IntOption(SOCKET s, int level, int name) {
  int v = -1;
  socklen_t length = sizeof v;
  EXPECT_EQ(getsockopt(s, level, name, &v, &length), 0);
  return v;
}

sockaddr_in LocalAddress(SOCKET s) {
  sockaddr_in a{};
  socklen_t length = sizeof a;
  EXPECT_EQ(getsockname(s, reinterpret_cast<sockaddr*>(&a), &length), 0);
  return a;
}

// What the kernel grants when asked for 500000 bytes, from a socket of our own.
int GrantedBufferSize(int option) {
  // The kernel may cap or double the size asked for, so the expected value is measured on a fresh
  // socket with the same request instead of being written down.
  const int s = socket(AF_INET, SOCK_DGRAM, 0);
  const int size = kVideoSocketBufferSize;
  setsockopt(s, SOL_SOCKET, option, &size, sizeof size);
  const int granted = IntOption(s, SOL_SOCKET, option);
  close(s);
  return granted;
}

// A socket with SO_REUSEADDR at a port the kernel picks: OpenVideoSocket can bind there too.
struct PortHolder {
  int s = socket(AF_INET, SOCK_DGRAM, 0);
  uint16_t port = 0;
  explicit PortHolder(bool reuse) {
    const int on = reuse ? 1 : 0;
    // Linux lets two UDP sockets share an address and port only when both set SO_REUSEADDR.
    // OpenVideoSocket sets it, so reuse decides whether its bind to this port succeeds.
    setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(kLoopback);
    EXPECT_EQ(bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    port = ntohs(LocalAddress(s).sin_port);
  }
  // The port stays taken until the holder goes out of scope, so a holder has to outlive the
  // OpenVideoSocket call it is made for.
  ~PortHolder() { close(s); }
};

bool WaitReadable(SOCKET s) {
  fd_set set;
  FD_ZERO(&set);
  FD_SET(s, &set);
  timeval timeout{20, 0};  // generous: only a failure waits this long
  return select(s + 1, &set, nullptr, nullptr, &timeout) == 1;
}

TEST(OpenVideoSocket, PlainSocketIsBoundNonBlockingWithLargeBuffers) {
  const SOCKET s = OpenVideoSocket(kLoopback, 0);
  ASSERT_NE(s, INVALID_SOCKET);
  const sockaddr_in local = LocalAddress(s);
  EXPECT_EQ(ntohl(local.sin_addr.s_addr), kLoopback);
  EXPECT_NE(local.sin_port, 0);
  EXPECT_NE(fcntl(s, F_GETFL) & O_NONBLOCK, 0);
  EXPECT_EQ(IntOption(s, SOL_SOCKET, SO_TYPE), SOCK_DGRAM);
  EXPECT_EQ(IntOption(s, SOL_SOCKET, SO_REUSEADDR), 1);
  EXPECT_EQ(IntOption(s, SOL_SOCKET, SO_RCVBUF), GrantedBufferSize(SO_RCVBUF));
  EXPECT_EQ(IntOption(s, SOL_SOCKET, SO_SNDBUF), GrantedBufferSize(SO_SNDBUF));
  // A non-blocking read with nothing waiting returns at once.
  char byte;
  EXPECT_EQ(recv(s, &byte, 1, 0), -1);
  // The -1 alone could also come from a broken socket; the error code shows that there was just
  // nothing to read.
  EXPECT_EQ(WSAGetLastError(), WSAEWOULDBLOCK);
  closesocket(s);
}

TEST(OpenVideoSocket, BindsTheAskedPortAndReceivesThere) {
  PortHolder holder(true);
  const SOCKET s = OpenVideoSocket(kLoopback, holder.port);
  ASSERT_NE(s, INVALID_SOCKET);
  EXPECT_EQ(ntohs(LocalAddress(s).sin_port), holder.port);
  closesocket(s);

  // A datagram sent to a port that two sockets share reaches only one of them, and holder is still
  // bound, so traffic is checked on a pair with ports of their own.
  const SOCKET rx = OpenVideoSocket(kLoopback, 0);
  const SOCKET tx = OpenVideoSocket(kLoopback, 0);
  ASSERT_NE(rx, INVALID_SOCKET);
  ASSERT_NE(tx, INVALID_SOCKET);
  const sockaddr_in to = LocalAddress(rx);
  ASSERT_EQ(sendto(tx, "video", 5, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to), 5);
  ASSERT_TRUE(WaitReadable(rx));
  // The zeros behind the five received bytes end the text for EXPECT_STREQ.
  char buf[16] = {};
  EXPECT_EQ(recvfrom(rx, buf, sizeof buf, 0, nullptr, nullptr), 5);
  EXPECT_STREQ(buf, "video");
  closesocket(rx);
  closesocket(tx);
}

struct FailingCase {
  const char* label;
  const char* address;  // dotted text, as a caller converts it
  bool portTaken;       // the port is held by a socket without SO_REUSEADDR
};

void PrintTo(const FailingCase& c, std::ostream* os) {
  *os << c.label;
}

class OpenVideoSocketFails : public testing::TestWithParam<FailingCase> {};

TEST_P(OpenVideoSocketFails, ReturnsMinusOneWithNothingLeftOpen) {
  const FailingCase& c = GetParam();
  PortHolder holder(false);
  // Counted once the holder is open, so its descriptor is in both counts and does not show as a
  // difference.
  const int before = OpenDescriptors();
  const SOCKET s = OpenVideoSocket(AddressFromText(c.address), c.portTaken ? holder.port : 0);
  EXPECT_EQ(s, INVALID_SOCKET);
  EXPECT_EQ(OpenDescriptors(), before);
}

INSTANTIATE_TEST_SUITE_P(
    Table, OpenVideoSocketFails,
    testing::Values(FailingCase{"text that does not convert", "not an address", false},
                    FailingCase{"255.255.255.255", "255.255.255.255", false},
                    FailingCase{"address of no local interface", "192.0.2.1", false},
                    FailingCase{"port in use without reuse", "127.0.0.1", true}));

// The rows sit on both edges of the range: 224 is 1110 0000 and 239 is 1110 1111, while the
// neighbours 223 and 240 are 1101 1111 and 1111 0000.
TEST(Addressing, GroupAddressesAreTheTopFourBits1110) {
  struct {
    const char* text;
    bool group;
  } const cases[] = {{"224.0.0.0", true},        {"239.255.255.255", true}, {"239.1.2.3", true},
                     {"223.255.255.255", false}, {"240.0.0.0", false},      {"192.168.0.1", false},
                     {"not an address", false}};
  for (const auto& c : cases) {
    EXPECT_EQ(IsGroupAddress(AddressFromText(c.text)), c.group) << c.text;
  }
}

TEST(Addressing, OnlyOpenIPv4DatagramSocketsCountAsSuch) {
  const int udp = socket(AF_INET, SOCK_DGRAM, 0);
  const int tcp = socket(AF_INET, SOCK_STREAM, 0);
  // Where IPv6 is switched off this is -1, which has to be rejected just the same.
  const int udp6 = socket(AF_INET6, SOCK_DGRAM, 0);
  int unixPair[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_DGRAM, 0, unixPair), 0);
  int pipeEnds[2];
  ASSERT_EQ(pipe(pipeEnds), 0);
  EXPECT_TRUE(IsIPv4DatagramSocket(udp));
  EXPECT_FALSE(IsIPv4DatagramSocket(tcp));
  EXPECT_FALSE(IsIPv4DatagramSocket(udp6));
  EXPECT_FALSE(IsIPv4DatagramSocket(unixPair[0]));
  EXPECT_FALSE(IsIPv4DatagramSocket(pipeEnds[0]));
  EXPECT_FALSE(IsIPv4DatagramSocket(-1));
  EXPECT_FALSE(IsIPv4DatagramSocket(0x7FFFFFF0));
  close(udp);
  // Has to come before another descriptor is opened: the kernel hands out the lowest free number
  // and could give this one to a new socket.
  EXPECT_FALSE(IsIPv4DatagramSocket(udp)) << "a closed socket";
  for (int fd : {tcp, udp6, unixPair[0], unixPair[1], pipeEnds[0], pipeEnds[1]}) close(fd);
}

// --- Group sockets, in a network namespace of the test's own ---

std::string GroupSocketReceivesItsGroup() {
  // Runs in a forked child, of which the parent sees the exit code and stderr, so a failure is
  // returned as text and an empty string means success.
  const uint32_t group = AddressFromText("239.1.2.3");
  const SOCKET rx = OpenVideoSocket(group, 0);
  if (rx == INVALID_SOCKET) return "group socket did not open: " + std::to_string(errno);
  const sockaddr_in local = LocalAddress(rx);
  if (local.sin_addr.s_addr != htonl(INADDR_ANY)) return "not bound to any address";
  if (!(fcntl(rx, F_GETFL) & O_NONBLOCK)) return "blocking";
  if (IntOption(rx, IPPROTO_IP, IP_MULTICAST_TTL) != kMulticastScope) return "scope not 16";

  const SOCKET tx = OpenVideoSocket(kLoopback, 0);
  if (tx == INVALID_SOCKET) return "sender did not open";
  // The kernel chose rx's port, so it is taken from rx's own address. Only the address part is
  // replaced, as rx is bound to INADDR_ANY and that names no group to send to.
  sockaddr_in to = local;
  to.sin_addr.s_addr = htonl(group);
  if (sendto(tx, "group", 5, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 5) {
    return "send to the group failed";
  }
  if (!WaitReadable(rx)) return "nothing arrived from the group";
  char buf[16] = {};
  if (recvfrom(rx, buf, sizeof buf, 0, nullptr, nullptr) != 5 || std::string(buf) != "group") {
    return "wrong datagram";
  }
  closesocket(rx);
  closesocket(tx);
  return {};
}

std::string JoinWithoutARouteFailsAndClosesTheSocket() {
  // lo is up here but has no group route, so the kernel finds no interface for the join. The
  // socket exists by the time the join fails, and the count tells whether it was closed again.
  const int before = OpenDescriptors();
  const SOCKET s = OpenVideoSocket(AddressFromText("239.1.2.3"), 0);
  if (s != INVALID_SOCKET) return "opened without a route to the group";
  if (OpenDescriptors() != before) return "socket left open";
  return {};
}

TEST(OpenVideoSocketGroup, ReceivesDatagramsSentToItsGroup) {
  if (!velmora_test::IsRoot()) GTEST_SKIP() << "needs root to make a network namespace";
  EXPECT_IN_FRESH_NAMESPACE(true, GroupSocketReceivesItsGroup);
}

TEST(OpenVideoSocketGroup, FailedJoinReturnsMinusOneWithNothingOpen) {
  if (!velmora_test::IsRoot()) GTEST_SKIP() << "needs root to make a network namespace";
  EXPECT_IN_FRESH_NAMESPACE(false, JoinWithoutARouteFailsAndClosesTheSocket);
}

}  // namespace
}  // namespace net
