// The limits a page host puts on its process's sockets, on real loopback sockets: a
// datagram goes only to a listed destination (video and keep-alives alike), a refused one
// fails with WSAEACCES, is counted and never arrives; a multicast scope is lowered to the
// limit; a group off the list is not joined. Cleared, nothing is refused.
#include "platform/winsock/socket_limits.h"

#include <poll.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <vector>

#include "platform/winsock/datagram_io.h"

namespace platform {
namespace {

struct Loopback {
  SOCKET s = socket(AF_INET, SOCK_DGRAM, 0);
  uint16_t port = 0;
  Loopback() {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    socklen_t length = sizeof a;
    EXPECT_EQ(getsockname(s, reinterpret_cast<sockaddr*>(&a), &length), 0);
    port = ntohs(a.sin_port);
  }
  ~Loopback() { close(s); }
  sockaddr_in Destination() const { return MakeDestination("127.0.0.1", port); }
  // Whether a datagram arrives within a short wait.
  bool Arrives() const {
    pollfd p{s, POLLIN, 0};
    if (poll(&p, 1, 200) != 1) return false;
    uint8_t buf[64];
    return recv(s, buf, sizeof buf, 0) >= 0;
  }
};

class SocketLimitsTest : public ::testing::Test {
 protected:
  void TearDown() override { ClearSocketLimits(); }
};

TEST_F(SocketLimitsTest, DatagramsGoOnlyToListedDestinations) {
  Loopback tx, granted, other;
  const uint8_t bytes[] = {1, 2, 3};
  LimitSockets({{{INADDR_LOOPBACK, granted.port}}, {}, 1});
  const auto before = GetSocketLimitCounters();

  EXPECT_EQ(SendDatagram(tx.s, bytes, granted.Destination()), 3);
  EXPECT_TRUE(granted.Arrives());
  EXPECT_EQ(SendDatagram(tx.s, bytes, other.Destination()), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAEACCES);
  EXPECT_EQ(SendDatagramGather(tx.s, bytes, bytes, other.Destination()), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAEACCES);
  // The same port at another address is another destination.
  EXPECT_EQ(SendDatagram(tx.s, bytes, MakeDestination("127.0.0.2", granted.port)), SOCKET_ERROR);
  EXPECT_FALSE(other.Arrives());
  EXPECT_EQ(GetSocketLimitCounters().datagramsRefused - before.datagramsRefused, 3u);

  ClearSocketLimits();
  EXPECT_EQ(SendDatagram(tx.s, bytes, other.Destination()), 3);
  EXPECT_TRUE(other.Arrives());
}

TEST_F(SocketLimitsTest, TheScopeIsLoweredAndUnlistedGroupsAreNotJoined) {
  const SOCKET s = WSASocketA(AF_INET, SOCK_DGRAM, IPPROTO_UDP, nullptr, 0, WSA_FLAG_OVERLAPPED);
  ASSERT_NE(s, INVALID_SOCKET);
  LimitSockets({{}, {0xEF010203}, 1});
  int32_t scope = 16;
  DWORD returned = 0;
  ASSERT_EQ(WSAIoctl(s, SIO_MULTICAST_SCOPE, &scope, sizeof scope, nullptr, 0, &returned, nullptr,
                     nullptr),
            0);
  int ttl = 0;
  socklen_t length = sizeof ttl;
  ASSERT_EQ(getsockopt(s, IPPROTO_IP, IP_MULTICAST_TTL, &ttl, &length), 0);
  EXPECT_EQ(ttl, 1);
  EXPECT_EQ(GetSocketLimitCounters().scopesLowered, 1u);

  // Refused before the system is asked, so no network is touched.
  const sockaddr_in unlisted = MakeDestination("239.9.9.9", 5000);
  EXPECT_EQ(WSAJoinLeaf(s, reinterpret_cast<const sockaddr*>(&unlisted), sizeof unlisted, nullptr,
                        nullptr, nullptr, nullptr, JL_RECEIVER_ONLY),
            INVALID_SOCKET);
  EXPECT_EQ(WSAGetLastError(), WSAEACCES);
  EXPECT_EQ(GetSocketLimitCounters().joinsRefused, 1u);
  EXPECT_TRUE(MayJoin(MakeDestination("239.1.2.3", 5000)));

  ClearSocketLimits();
  ASSERT_EQ(WSAIoctl(s, SIO_MULTICAST_SCOPE, &scope, sizeof scope, nullptr, 0, &returned, nullptr,
                     nullptr),
            0);
  ASSERT_EQ(getsockopt(s, IPPROTO_IP, IP_MULTICAST_TTL, &ttl, &length), 0);
  EXPECT_EQ(ttl, 16);
  closesocket(s);
}

}  // namespace
}  // namespace platform
