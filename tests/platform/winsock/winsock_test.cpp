// The Winsock names on real sockets over loopback.
#include "platform/winsock/winsock.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>

namespace {

// A socket closed at the end of the test.
struct Owned {
  SOCKET s;
  explicit Owned(SOCKET socket) : s(socket) {}
  ~Owned() {
    // A negative descriptor is not passed to close, so a socket that failed to open leaves nothing
    // to release.
    if (s >= 0) close(s);
  }
};

// Reads the flag back from the descriptor itself, so the tests check the effect of ioctlsocket and
// not just its return value. Pass an open socket: on failure fcntl returns -1, which has every bit
// set and would read as non-blocking.
bool IsNonBlocking(SOCKET s) {
  return (fcntl(s, F_GETFL) & O_NONBLOCK) != 0;
}

TEST(WSASocketA, AcceptsTheMultipointLeafFlags) {
  Owned s(
      WSASocketA(AF_INET, SOCK_DGRAM, IPPROTO_UDP, nullptr, 0,
                 WSA_FLAG_OVERLAPPED | WSA_FLAG_MULTIPOINT_C_LEAF | WSA_FLAG_MULTIPOINT_D_LEAF));
  // Stops the test here on failure, since getsockopt below needs a real socket.
  ASSERT_NE(s.s, INVALID_SOCKET);
  int type = 0;
  socklen_t length = sizeof type;
  ASSERT_EQ(getsockopt(s.s, SOL_SOCKET, SO_TYPE, &type, &length), 0);
  EXPECT_EQ(type, SOCK_DGRAM);
}

struct BadSocketCase {
  const char* label;
  GROUP group;
  DWORD flags;
};

// googletest finds this by argument-dependent lookup and prints the label in place of the raw
// bytes of the struct.
void PrintTo(const BadSocketCase& c, std::ostream* os) {
  *os << c.label;
}

class WSASocketARefuses : public testing::TestWithParam<BadSocketCase> {};

// Each row spoils one argument and leaves the other at 0, so a refusal can be traced to that
// argument.
TEST_P(WSASocketARefuses, WithInvalidArgument) {
  SCOPED_TRACE(GetParam().label);
  EXPECT_EQ(
      WSASocketA(AF_INET, SOCK_DGRAM, IPPROTO_UDP, nullptr, GetParam().group, GetParam().flags),
      INVALID_SOCKET);
  EXPECT_EQ(WSAGetLastError(), WSAEINVAL);
}

INSTANTIATE_TEST_SUITE_P(Table, WSASocketARefuses,
                         testing::Values(BadSocketCase{"socket group", 1, 0},
                                         BadSocketCase{"unknown flag", 0, 0x100}));

// Switches on before off: a new socket is blocking, so testing off alone would pass even if the
// call did nothing.
TEST(Ioctlsocket, FionbioSwitchesBothWays) {
  Owned s(socket(AF_INET, SOCK_DGRAM, 0));
  ULONG on = 1, off = 0;
  ASSERT_EQ(ioctlsocket(s.s, FIONBIO, &on), 0);
  EXPECT_TRUE(IsNonBlocking(s.s));
  ASSERT_EQ(ioctlsocket(s.s, FIONBIO, &off), 0);
  EXPECT_FALSE(IsNonBlocking(s.s));
}

TEST(Ioctlsocket, RefusesOtherCommandsAndClosedSockets) {
  Owned s(socket(AF_INET, SOCK_DGRAM, 0));
  ULONG on = 1;
  // FIONREAD is a genuine ioctl request, so simply forwarding each command to the system would not
  // give this refusal.
  EXPECT_EQ(ioctlsocket(s.s, FIONREAD, &on), SOCKET_ERROR);
  EXPECT_EQ(ioctlsocket(s.s, FIONBIO, nullptr), SOCKET_ERROR);
  // The number is kept after closing and no socket is opened in between, so it still names nothing
  // when ioctlsocket gets it.
  const SOCKET closed = socket(AF_INET, SOCK_DGRAM, 0);
  ASSERT_EQ(closesocket(closed), 0);
  EXPECT_EQ(ioctlsocket(closed, FIONBIO, &on), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), EBADF);
}

TEST(Closesocket, FailsOnANumberThatIsNoSocket) {
  EXPECT_EQ(closesocket(-1), SOCKET_ERROR);
  const SOCKET s = socket(AF_INET, SOCK_DGRAM, 0);
  ASSERT_EQ(closesocket(s), 0);
  // The first close freed the number, so the same value must now fail just as -1 does.
  EXPECT_EQ(closesocket(s), SOCKET_ERROR);
}

TEST(WSAIoctl, MulticastScopeIsTheMulticastTimeToLive) {
  Owned s(socket(AF_INET, SOCK_DGRAM, 0));
  int32_t scope = 16;
  // Starts at a value other than 0, so the last check proves that the call wrote the count.
  DWORD returned = 99;
  ASSERT_EQ(WSAIoctl(s.s, SIO_MULTICAST_SCOPE, &scope, sizeof scope, nullptr, 0, &returned, nullptr,
                     nullptr),
            0);
  int ttl = 0;
  socklen_t length = sizeof ttl;
  ASSERT_EQ(getsockopt(s.s, IPPROTO_IP, IP_MULTICAST_TTL, &ttl, &length), 0);
  EXPECT_EQ(ttl, 16);
  EXPECT_EQ(returned, 0u);
}

TEST(WSAIoctl, RefusesWhatItDoesNotSupport) {
  Owned s(socket(AF_INET, SOCK_DGRAM, 0));
  int32_t scope = 16;
  DWORD returned = 0;
  EXPECT_EQ(
      WSAIoctl(s.s, 0x12345678, &scope, sizeof scope, nullptr, 0, &returned, nullptr, nullptr),
      SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAEOPNOTSUPP);
  // A length of 2 is shorter than the four bytes of an int32_t scope, so the input is refused
  // before it can count as a value.
  EXPECT_EQ(WSAIoctl(s.s, SIO_MULTICAST_SCOPE, &scope, 2, nullptr, 0, &returned, nullptr, nullptr),
            SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAEFAULT);
  // A time to live is one byte in the IP header, so 255 is the largest and 256 the first value out
  // of range.
  int32_t tooLarge = 256;
  EXPECT_EQ(WSAIoctl(s.s, SIO_MULTICAST_SCOPE, &tooLarge, sizeof tooLarge, nullptr, 0, &returned,
                     nullptr, nullptr),
            SOCKET_ERROR);
}

// The port is converted to network order here, while inet_addr already returns its result in that
// order.
sockaddr_in Address(const char* ip, uint16_t port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = inet_addr(ip);
  return a;
}

struct BadJoinCase {
  const char* label;
  const char* ip;
  int namelen;
  DWORD flags;
  int error;
};

void PrintTo(const BadJoinCase& c, std::ostream* os) {
  *os << c.label;
}

class WSAJoinLeafRefuses : public testing::TestWithParam<BadJoinCase> {};

// Each row has a single fault, so the error code can only come from the check that the label
// names.
TEST_P(WSAJoinLeafRefuses, WithTheReason) {
  const BadJoinCase& c = GetParam();
  SCOPED_TRACE(c.label);
  Owned s(socket(AF_INET, SOCK_DGRAM, 0));
  const sockaddr_in group = Address(c.ip, 5000);
  EXPECT_EQ(WSAJoinLeaf(s.s, reinterpret_cast<const sockaddr*>(&group), c.namelen, nullptr, nullptr,
                        nullptr, nullptr, c.flags),
            INVALID_SOCKET);
  EXPECT_EQ(WSAGetLastError(), c.error);
}

INSTANTIATE_TEST_SUITE_P(
    Table, WSAJoinLeafRefuses,
    testing::Values(
        BadJoinCase{"not a group", "192.168.0.1", sizeof(sockaddr_in), JL_RECEIVER_ONLY, EINVAL},
        BadJoinCase{"above the groups", "240.0.0.0", sizeof(sockaddr_in), JL_RECEIVER_ONLY, EINVAL},
        BadJoinCase{"short name", "239.1.2.3", 8, JL_RECEIVER_ONLY, EFAULT},
        BadJoinCase{"no direction", "239.1.2.3", sizeof(sockaddr_in), 0, EINVAL}));

}  // namespace
