// Standard RTP out of the bridge and back in through it, on loopback, with frames the real
// encoder made: each frame leaves as soon as it is handed over (not held back for the next
// one) and comes back as that one picture, byte for byte, with the stream headers of the
// SDP; and the same over RTSP, from the bridge's server to the bridge's RTSP client.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

#include "bridge/mpeg4_frames.h"
#include "bridge/rtp_receiver.h"
#include "bridge/rtp_sender.h"
#include "bridge/rtsp_server.h"
#include "bridge/sdp.h"
#include "codec/testing/test_sequence.h"
#include "net/wire_format.h"

namespace bridge {
namespace {

using codec::testing::EncodedFrame;
using codec::testing::EncoderSession;
using codec::testing::PixelFormat;
using codec::testing::TestFrame;

std::vector<EncodedFrame> EncodedSequence(int count) {
  EncoderSession enc;
  std::vector<EncodedFrame> frames;
  if (!enc.Create({352, 288, 300000, 10, net::kMaxReassemblableFrameBytes})) return frames;
  for (int t = 0; t < count; ++t) {
    auto f = enc.Encode(TestFrame(352, 288, t, PixelFormat::kBgr24BottomUp), 10);
    if (!f) return {};
    frames.push_back(std::move(*f));
  }
  return frames;
}

uint16_t FreeLoopbackPort() {
  const int s = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t n = sizeof a;
  bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
  getsockname(s, reinterpret_cast<sockaddr*>(&a), &n);
  close(s);
  return ntohs(a.sin_port);
}

TEST(RtpRoundTrip, EachFrameLeavesAtOnceAndComesBackAsItsOnePicture) {
  const auto frames = EncodedSequence(12);
  ASSERT_EQ(frames.size(), 12u);
  const auto headers = StreamHeaders(frames[0].bytes);
  ASSERT_FALSE(headers.empty());
  SdpVideo sdp;
  sdp.config.assign(headers.begin(), headers.end());
  const uint16_t port = FreeLoopbackPort();
  std::string why;
  auto in = RtpReceiver::OpenRtp(sdp, "127.0.0.1", port, &why);
  ASSERT_TRUE(in) << why;
  auto out = RtpSender::Open("127.0.0.1", port, &why);
  ASSERT_TRUE(out) << why;
  for (size_t i = 0; i < frames.size(); ++i) {
    out->Push(frames[i].bytes);
    // Nothing follows it yet: a payloader that held the picture back for the next one
    // would leave this waiting.
    const auto got = in->Pull(5000);
    ASSERT_TRUE(got.has_value()) << "frame " << i << ": " << in->Problem() << out->Problem();
    EXPECT_EQ(got->bytes, frames[i].bytes) << "frame " << i;
    EXPECT_EQ(got->config, sdp.config);
    EXPECT_EQ(Pictures(got->bytes).size(), 1u);
  }
  EXPECT_EQ(out->Problem(), "");
  EXPECT_EQ(in->Problem(), "");
}

TEST(RtpRoundTrip, OverRtspFromTheBridgesServer) {
  const auto frames = EncodedSequence(10);
  ASSERT_EQ(frames.size(), 10u);
  std::string why;
  auto server = RtspServer::Open("127.0.0.1", 0, "/live", &why);
  ASSERT_TRUE(server) << why;
  ASSERT_NE(server->Port(), 0);
  auto in =
      RtpReceiver::OpenRtsp("rtsp://127.0.0.1:" + std::to_string(server->Port()) + "/live", &why);
  ASSERT_TRUE(in) << why;
  // The media is made when the client asks for it; until then frames go nowhere.
  std::vector<std::vector<uint8_t>> got;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  for (size_t i = 0; got.size() < 15 && std::chrono::steady_clock::now() < until; ++i) {
    server->Push(frames[i % frames.size()].bytes);
    while (auto f = in->Pull(40)) got.push_back(std::move(f->bytes));
    ASSERT_EQ(in->Problem(), "");
  }
  ASSERT_GE(got.size(), 15u);
  for (const auto& f : got) {
    bool pushed = false;
    for (const auto& e : frames) pushed = pushed || e.bytes == f;
    EXPECT_TRUE(pushed) << "a frame of " << f.size() << " bytes that was never pushed";
  }
  EXPECT_EQ(server->ClientsConnected(), 1u);
  EXPECT_EQ(server->MediaPlaying(), 1u);
  // The server goes while its client still plays.
  server.reset();
  in.reset();
}

TEST(RtpReceiver, ARtspServerThatIsNotThereIsTold) {
  std::string why;
  auto in = RtpReceiver::OpenRtsp(
      "rtsp://127.0.0.1:" + std::to_string(FreeLoopbackPort()) + "/nothing", &why);
  ASSERT_TRUE(in) << why;  // rtspsrc connects once it runs
  std::string problem;
  for (int i = 0; i < 200 && problem.empty(); ++i) {
    EXPECT_FALSE(in->Pull(50).has_value());
    problem = in->Problem();
  }
  EXPECT_FALSE(problem.empty());
}

}  // namespace
}  // namespace bridge
