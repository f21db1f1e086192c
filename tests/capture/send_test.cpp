// Sending through the control's methods with the pattern driver and a test socket on
// loopback: the guards, starting and stopping from either control, and whole streams at
// each picture size and depth whose frames decode to the driver's pictures in order.
#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "capture/capture_connection.h"
#include "capture/send_session.h"
#include "platform/win/window.h"
#include "state/process_state.h"
#include "tests/capture/ctrl_fixture.h"
#include "tests/capture/stream_check.h"
#include "tests/capture/udp_receiver.h"

namespace capture::test {
namespace {

class CaptureSendTest : public ControlFixture {
 protected:
  // Sender settings as a host gives them, with the destination at receiver_.
  void Configure(CVelmoraCtrl& ctrl, const char* size, const char* name) {
    ctrl.SetBandwidth(1500000, 1);  // 30 fps tier
    ctrl.SetLocalIPAddress("127.0.0.1", 0);
    ctrl.SetRemoteIPAddress("127.0.0.1", static_cast<short>(receiver_.Port()), 0);
    ctrl.SetVideoInFormat(size);
    ctrl.SetUserName(name);
    ctrl.SetLanguageVersion(2);
  }

  bool WaitForDatagrams(size_t count, DWORD timeoutMs = 60000) {
    return page_->PumpUntil([&] { return receiver_.CollectedCount() >= count; }, timeoutMs);
  }

  static bool Released() {
    const state::ProcessVideoState& state = state::VideoState();
    return state.pPacketBuf == nullptr && state.pFrameBuf == nullptr &&
           state.encCreate.handle == nullptr;
  }

  UdpReceiver receiver_;
};

TEST_F(CaptureSendTest, SendVideoNeedsAConnectedCapture) {
  auto ctrl = Site();
  Configure(**ctrl, "CIF", "");
  EXPECT_FALSE((*ctrl)->SendVideo());
  EXPECT_EQ((*ctrl)->GetErrorID(), 4);
  EXPECT_FALSE(state::VideoState().bSending.load());
  EXPECT_TRUE(Released());
}

TEST_F(CaptureSendTest, SecondSendVideoAndSecondStopSend) {
  auto ctrl = Site();
  Configure(**ctrl, "QCIF", "abc");
  ASSERT_TRUE((*ctrl)->InitCapture(0));
  ASSERT_TRUE((*ctrl)->SendVideo());
  const void* encoder = state::VideoState().encCreate.handle;
  const BYTE* buffer = state::VideoState().pFrameBuf.get();
  ASSERT_NE(encoder, nullptr);
  EXPECT_TRUE((*ctrl)->SendVideo());
  EXPECT_EQ(state::VideoState().encCreate.handle, encoder) << "a second encoder";
  EXPECT_EQ(state::VideoState().pFrameBuf.get(), buffer);

  EXPECT_TRUE((*ctrl)->StopSend());
  EXPECT_TRUE(Released());
  EXPECT_FALSE((*ctrl)->StopSend());
  EXPECT_EQ((*ctrl)->GetErrorID(), 8);
  EXPECT_TRUE((*ctrl)->CloseCapture());
}

TEST_F(CaptureSendTest, StopSendFromAnotherControlEndsTheProcessSending) {
  auto sender = Site({0, 0, 352, 288});
  auto other = Site({360, 0, 712, 288});
  Configure(**sender, "QCIF", "");
  ASSERT_TRUE((*sender)->InitCapture(0));
  ASSERT_TRUE((*sender)->SendVideo());
  receiver_.StartCollecting();
  ASSERT_TRUE(WaitForDatagrams(1));

  EXPECT_TRUE((*other)->StopSend());
  EXPECT_FALSE(state::VideoState().bSending.load());
  EXPECT_TRUE(Released());
  // The sender's capture still runs, but nothing more is sent.
  receiver_.StopCollecting();
  const auto seq = state::VideoState().usSequence.load();
  page_->PumpUntil([] { return false; }, 300);
  EXPECT_EQ(state::VideoState().usSequence.load(), seq);
  EXPECT_FALSE(receiver_.HasMore());

  // Sending starts again on the sender.
  EXPECT_TRUE((*sender)->SendVideo());
  receiver_.StartCollecting();
  EXPECT_TRUE(WaitForDatagrams(1));
  EXPECT_TRUE((*sender)->CloseCapture());
  EXPECT_FALSE(state::VideoState().bSending.load());
  EXPECT_TRUE(Released());
}

TEST_F(CaptureSendTest, CloseCaptureWhileSendingStopsSendingFirst) {
  auto ctrl = Site();
  Configure(**ctrl, "QCIF", "");
  ASSERT_TRUE((*ctrl)->InitCapture(0));
  ASSERT_TRUE((*ctrl)->SendVideo());
  const HWND capture = (*ctrl)->m_hCaptureWnd;
  EXPECT_TRUE((*ctrl)->CloseCapture());
  EXPECT_FALSE(state::VideoState().bSending.load());
  EXPECT_TRUE(Released());
  EXPECT_FALSE(IsWindow(capture));
  EXPECT_EQ(capture::HeldPreviewDcCount(), 0u);
}

struct StreamCase {
  const char* size;
  int width;
  int height;
  bool rgb16;
  const char* name;
  size_t frames;
};

void PrintTo(const StreamCase& c, std::ostream* os) {
  *os << c.size << (c.rgb16 ? " 16-bit" : " 24-bit") << " name '" << c.name << "'";
}

class CaptureSendStreamTest : public CaptureSendTest,
                              public ::testing::WithParamInterface<StreamCase> {};

TEST_P(CaptureSendStreamTest, FramesArriveWithTheirHeadersAndDecodeInOrder) {
  const StreamCase& c = GetParam();
  if (c.rgb16) WriteIni("[Tessovar]\nUseRGB16=1\n");
  auto ctrl = Site();
  Configure(**ctrl, c.size, c.name);
  ASSERT_TRUE((*ctrl)->InitCapture(0));
  ASSERT_EQ(state::VideoState().bUseRGB16.load() != 0, c.rgb16);
  const uint16_t seq0 = state::VideoState().usSequence.load();
  const uint32_t ts0 = state::VideoState().dwTimestamp.load();

  receiver_.StartCollecting();
  ASSERT_TRUE((*ctrl)->SendVideo());
  // Enough datagrams for the frames asked, counted as the pictures arrive.
  const bool enough = page_->PumpUntil(
      [&] {
        return static_cast<uint16_t>(state::VideoState().usSequence.load() - seq0) >= c.frames;
      },
      120000);
  EXPECT_TRUE((*ctrl)->StopSend());
  const auto datagrams = receiver_.StopCollecting();
  ASSERT_TRUE(enough);
  EXPECT_TRUE((*ctrl)->CloseCapture());

  std::vector<std::string> faults;
  const auto frames = GroupFrames(datagrams, faults);
  for (const auto& f : faults) ADD_FAILURE() << f;
  ASSERT_GE(frames.size(), c.frames);
  EXPECT_TRUE(frames[0].marker) << "the first frame of a new encoder is a key frame";
  const uint32_t step = 264;  // 30 fps: (1000 / 30) * 8
  const bool named = c.name[0] != '\0';
  for (size_t i = 0; i < frames.size(); ++i) {
    EXPECT_EQ(frames[i].sequence, static_cast<uint16_t>(seq0 + i)) << "frame " << i;
    EXPECT_EQ(frames[i].timestamp, ts0 + static_cast<uint32_t>(i) * step) << "frame " << i;
    EXPECT_EQ(frames[i].byte0, named ? 0x84 : 0x80);
    if (named) {
      EXPECT_EQ(frames[i].nameBlock.substr(0, std::strlen(c.name)), c.name);
    }
  }

  // The pattern driver stamps its capture time: the codes read back rise frame by frame.
  const auto codes = DecodeBarcodes(frames, c.width, c.height);
  ASSERT_EQ(codes.size(), frames.size());
  uint32_t last = 0;
  size_t read = 0;
  for (size_t i = 0; i < codes.size(); ++i) {
    ASSERT_TRUE(codes[i].has_value()) << "frame " << i << " did not decode to a readable code";
    if (read > 0) {
      EXPECT_GT(*codes[i], last) << "frame " << i;
    }
    last = *codes[i];
    ++read;
  }
}

INSTANTIATE_TEST_SUITE_P(Sizes, CaptureSendStreamTest,
                         ::testing::Values(StreamCase{"CIF", 352, 288, false, "abc", 12},
                                           StreamCase{"QCIF", 176, 144, false, "", 12},
                                           StreamCase{"CIF", 352, 288, true, "abc", 12},
                                           StreamCase{"16CIF", 1408, 1152, false,
                                                      "a long user name", 4}),
                         [](const auto& info) {
                           return std::string(info.param.size) +
                                  (info.param.rgb16 ? "_16bit" : "_24bit");
                         });

// Starts and stops sending over and over while the driver delivers frames; under
// ThreadSanitizer this is the race check of the hand-over between the two threads.
TEST_F(CaptureSendTest, StartAndStopTwoHundredTimesWhileFramesFlow) {
  auto ctrl = Site();
  Configure(**ctrl, "QCIF", "abc");
  state::VideoState().nFrameRate.store(30);
  ASSERT_TRUE((*ctrl)->InitCapture(0));
  receiver_.StartCollecting();
  size_t waited = 0;
  for (int i = 0; i < 200; ++i) {
    const uint16_t seq = state::VideoState().usSequence.load();
    ASSERT_TRUE((*ctrl)->SendVideo()) << "round " << i;
    // Every fourth round runs until a frame has gone out; the others stop at once, racing
    // whatever frame the driver is delivering.
    if (i % 4 == 0) {
      waited +=
          page_->PumpUntil([&] { return state::VideoState().usSequence.load() != seq; }, 10000);
    }
    ASSERT_TRUE((*ctrl)->StopSend()) << "round " << i;
    ASSERT_TRUE(Released()) << "round " << i;
  }
  EXPECT_EQ(waited, 50u) << "rounds that waited for a frame saw none";
  EXPECT_TRUE((*ctrl)->CloseCapture());
  const auto datagrams = receiver_.StopCollecting();
  EXPECT_FALSE(datagrams.empty()) << "no frame was sent in 200 rounds";
  std::vector<std::string> faults;
  GroupFrames(datagrams, faults);
  for (const auto& f : faults) ADD_FAILURE() << f;
}

}  // namespace
}  // namespace capture::test
