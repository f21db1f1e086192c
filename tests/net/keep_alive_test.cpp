// KeepAlivePackets through the controls' timers: every tenth tick of the process, the first
// included, counted over all receiving controls together, sent on the send socket to the
// send destination, and checked byte for byte where they arrive.
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "state/process_state.h"
#include "tests/net/loopback_socket.h"
#include "tests/net/receive_fixture.h"

namespace net::test {
namespace {

void Tick(CVelmoraCtrl& ctrl) {
  SendMessageA(ctrl.GetSafeHwnd(), WM_TIMER, CVelmoraCtrl::kRecvTimerId, 0);
}

class NetKeepAlive : public ReceiveFixture {
 protected:
  void SetUp() override {
    ReceiveFixture::SetUp();
    sendSocket_ = socket(AF_INET, SOCK_DGRAM, 0);
    // A sending control names the destination and hands over the socket the process sends on.
    sender_ = Site({0, 0, 176, 144});
    (*sender_)->SetBandwidth(1500000, 1);
    ASSERT_EQ((*sender_)->SetRemoteIPAddress("127.0.0.1", static_cast<short>(destination_.Port()),
                                             sendSocket_),
              sendSocket_);
    state::ProcessVideoState& s = state::VideoState();
    s.usSequence = 0x1234;
    s.dwTimestamp = 0x89ABCDEF;
    s.dwSourceId = 0x01020304;
  }
  void TearDown() override {
    sender_.reset();
    close(sendSocket_);
    ReceiveFixture::TearDown();
  }

  // What arrived at the destination since the last look.
  std::vector<Datagram> Arrived(bool expectOne) {
    std::vector<Datagram> got;
    if (expectOne) {
      if (auto d = destination_.Receive()) got.push_back(*d);
    }
    while (destination_.HasMore()) got.push_back(*destination_.Receive());
    return got;
  }

  LoopbackSocket destination_;
  int sendSocket_ = -1;
  std::unique_ptr<SitedControl> sender_;
};

// clang-format off
const Datagram kWithName = {
  0x84,                    // version 2, CSRC count 4: a name block follows
  0xA1,                    // marker, payload type 33
  0x12, 0x34,              // sequence number, big-endian
  0x89, 0xAB, 0xCD, 0xEF,  // timestamp, big-endian
  0x04, 0x03, 0x02, 0x01,  // source id, least significant byte first
  'A', 'l', 'i', 'c', 'e', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // name block
};
const Datagram kWithoutName = {
  0x80, 0xA1, 0x12, 0x34, 0x89, 0xAB, 0xCD, 0xEF, 0x04, 0x03, 0x02, 0x01,
};
// clang-format on

TEST_F(NetKeepAlive, TicksZeroTenAndTwentyOfTheProcessSendOneWithTwoControlsSharingTheCount) {
  auto a = SiteReceiver({200, 0, 376, 144});
  auto b = SiteReceiver({400, 0, 576, 144});
  ASSERT_TRUE((*sender_)->SetUserName("Alice"));
  ASSERT_TRUE((*a)->RecvVideo());
  ASSERT_TRUE((*b)->RecvVideo());
  ASSERT_EQ(state::VideoState().nTimerTicks, 0u);

  std::vector<int> ticksThatSent;
  for (int t = 0; t < 25; ++t) {
    Tick(t % 2 == 0 ? **a : **b);
    const std::vector<Datagram> got = Arrived(t % 10 == 0);
    if (!got.empty()) ticksThatSent.push_back(t);
    for (const Datagram& d : got) EXPECT_EQ(d, kWithName) << "tick " << t;
  }
  EXPECT_EQ(ticksThatSent, (std::vector<int>{0, 10, 20}));
  EXPECT_EQ(state::VideoState().nTimerTicks, 25u);
}

TEST_F(NetKeepAlive, ItCarriesTheFrameValuesAndNameAsTheyStandWhenItIsSent) {
  auto rx = SiteReceiver({200, 0, 376, 144});
  ASSERT_TRUE((*rx)->RecvVideo());
  Tick(**rx);
  EXPECT_EQ(Arrived(true), std::vector<Datagram>{kWithoutName});
  for (int t = 1; t < 10; ++t) Tick(**rx);
  EXPECT_TRUE(Arrived(false).empty());

  state::ProcessVideoState& s = state::VideoState();
  s.usSequence = 0xFFFF;
  s.dwTimestamp = 7;
  s.dwSourceId = 0xA0B0C0D0;
  ASSERT_TRUE((*sender_)->SetUserName("A name of twenty ch"));
  Tick(**rx);
  // clang-format off
  const Datagram expected = {
    0x84, 0xA1, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x07, 0xD0, 0xC0, 0xB0, 0xA0,
    'A', ' ', 'n', 'a', 'm', 'e', ' ', 'o', 'f', ' ', 't', 'w', 'e', 'n', 't', 'y',  // 16, no zero
  };
  // clang-format on
  EXPECT_EQ(Arrived(true), std::vector<Datagram>{expected});
}

TEST_F(NetKeepAlive, AControlThatIsNotReceivingCountsNoTicks) {
  auto rx = SiteReceiver({200, 0, 376, 144});
  ASSERT_TRUE((*rx)->RecvVideo());
  ASSERT_TRUE((*rx)->StopRecv());
  for (int t = 0; t < 12; ++t) Tick(**rx);
  EXPECT_EQ(state::VideoState().nTimerTicks, 0u);
  EXPECT_TRUE(Arrived(false).empty());
}

TEST_F(NetKeepAlive, ASendSocketNumberNowNamingAConnectionGetsNoKeepAlive) {
  auto rx = SiteReceiver({200, 0, 376, 144});
  ASSERT_TRUE((*rx)->RecvVideo());
  // The host closed the socket it handed over, and the number went to a TCP connection of
  // its own.
  const int listener = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(listen(listener, 1), 0);
  addr.sin_port = htons(BoundPort(listener));
  const int client = socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_EQ(connect(client, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  const int server = accept(listener, nullptr, nullptr);
  ASSERT_GE(server, 0);
  state::VideoState().hSendSocket = client;

  Tick(**rx);
  EXPECT_EQ(state::VideoState().nTimerTicks, 1u);
  // The host's own bytes come next on the connection; nothing may come before them.
  ASSERT_EQ(send(client, "END", 3, 0), 3);
  std::string got;
  char buf[64];
  while (got.find("END") == std::string::npos) {
    const ssize_t n = recv(server, buf, sizeof buf, 0);
    if (n <= 0) break;
    got.append(buf, static_cast<size_t>(n));
  }
  EXPECT_EQ(got, "END") << "a KeepAlivePacket went into the host's connection";
  state::VideoState().hSendSocket = sendSocket_;
  close(client);
  close(server);
  close(listener);
}

}  // namespace
}  // namespace net::test
