// Sending through the control's methods with the pattern driver and a test socket on
// loopback: the guards, starting and stopping from either control, a start whose encoder
// cannot be had, a second control connecting while the first sends, and whole streams at
// each picture size and depth whose frames decode to the driver's pictures in order.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <ostream>
#include <string>
#include <vector>

#include "capture/capture_connection.h"
#include "codec/testing/fake_library.h"
#include "net/addressing.h"
#include "platform/vfw/barcode.h"
#include "platform/win/window.h"
#include "state/process_state.h"
#include "tests/capture/send_fixture.h"
#include "tests/capture/stream_check.h"
#include "tests/support/test_clock.h"

namespace capture::test {
namespace {

using CaptureSendTest = CaptureSendFixture;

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

TEST_F(CaptureSendTest, AStartWithoutAnEncoderKeepsOnlyTheSocket) {
  codec::testing::FakeCodecLibrary library;
  library.FailEncoderCreate(codec::kCodecOutOfMemory, 1);
  auto ctrl = Site();
  Configure(**ctrl, "QCIF", "");
  ASSERT_TRUE((*ctrl)->InitCapture(0));
  EXPECT_FALSE((*ctrl)->StopSend());  // records 8
  boxes_->clear();

  EXPECT_FALSE((*ctrl)->SendVideo());
  EXPECT_EQ(library.encoder_creates(), 1);
  EXPECT_FALSE(state::VideoState().bSending.load());
  EXPECT_TRUE(Released()) << "buffers or an encoder kept";
  EXPECT_EQ((*ctrl)->GetErrorID(), 8) << "an ErrorId was recorded";
  EXPECT_EQ(boxes_->count(), 0u) << "a box was shown";
  // The socket opened on the way stays, owned, for the next start.
  const state::SocketHandle socket = state::VideoState().hSendSocket.load();
  EXPECT_TRUE(net::IsIPv4DatagramSocket(socket));
  EXPECT_EQ((*ctrl)->m_bOwnsSendSocket, 1);

  receiver_.StartCollecting();
  ASSERT_TRUE((*ctrl)->SendVideo());
  EXPECT_EQ(state::VideoState().hSendSocket.load(), socket);
  EXPECT_TRUE(WaitForDatagrams(1));
  EXPECT_TRUE((*ctrl)->CloseCapture());
  receiver_.StopCollecting();
}

// The frame values the runtime's generator gives for seed, as connecting draws them.
struct Seeded {
  uint16_t sequence;
  uint32_t timestamp;
};
Seeded RuntimeDraws(unsigned seed) {
  std::srand(seed);
  const uint32_t first = static_cast<uint32_t>(std::rand()) & 0xFFFFu;
  const uint32_t second = static_cast<uint32_t>(std::rand()) & 0xFFFFu;
  const uint32_t third = static_cast<uint32_t>(std::rand()) & 0xFFFFu;
  return {static_cast<uint16_t>(first), (second << 16) | third};
}

TEST_F(CaptureSendTest, ASecondConnectionWhileSendingReseedsTheStreamAndTakesThePicture) {
  velmora::test::TestClock clock;
  auto first = Site({0, 0, 352, 288});
  auto second = Site({360, 0, 712, 288});
  Configure(**first, "QCIF", "");
  ASSERT_TRUE((*first)->InitCapture(0));
  receiver_.StartCollecting();
  ASSERT_TRUE((*first)->SendVideo());
  const uint16_t seq0 = state::VideoState().usSequence.load();
  ASSERT_TRUE(WaitForFrames(seq0, 3));
  const RECT client = {0, 0, 352, 288};
  EXPECT_FALSE(platform::ReadWindowBarcode(second->hwnd(), client, 176, 144).has_value())
      << "the second window showed the picture before it connected";

  const std::time_t before = std::time(nullptr);
  ASSERT_TRUE((*second)->InitCapture(0));
  const std::time_t after = std::time(nullptr);
  // The local picture moves into the second control's window.
  EXPECT_TRUE(page_->PumpUntil(
      [&] { return platform::ReadWindowBarcode(second->hwnd(), client, 176, 144).has_value(); },
      30000));
  const uint16_t seq1 = state::VideoState().usSequence.load();
  ASSERT_TRUE(WaitForFrames(seq1, 3)) << "the stream stopped";
  EXPECT_TRUE((*first)->StopSend());
  std::vector<std::string> faults;
  const auto frames = GroupFrames(receiver_.StopCollecting(), faults);
  for (const auto& f : faults) ADD_FAILURE() << f;

  // The frames go on from newly drawn values: after a break in the numbering, a frame
  // carries the new sequence number and timestamp (or, if a frame was in flight while they
  // were drawn, their successors), and each later frame follows it. Both connections may
  // fall into one second and draw the same values: the numbering then starts over.
  const uint32_t step = 264;  // 30 fps
  size_t reseeded = frames.size();
  for (std::time_t t = before; t <= after && reseeded == frames.size(); ++t) {
    const Seeded drawn = RuntimeDraws(static_cast<unsigned>(t));
    for (size_t i = 1; i < frames.size(); ++i) {
      const uint16_t d = static_cast<uint16_t>(frames[i].sequence - drawn.sequence);
      const bool breaks = frames[i].sequence != static_cast<uint16_t>(frames[i - 1].sequence + 1);
      if (breaks && d <= 1 && frames[i].timestamp == drawn.timestamp + d * step) {
        reseeded = i;
        break;
      }
    }
  }
  ASSERT_LT(reseeded, frames.size()) << "no frame carries the newly drawn values";
  ASSERT_GE(frames.size() - reseeded, 2u);
  for (size_t i = reseeded + 1; i < frames.size(); ++i) {
    EXPECT_EQ(frames[i].sequence, static_cast<uint16_t>(frames[i - 1].sequence + 1));
    EXPECT_EQ(frames[i].timestamp, frames[i - 1].timestamp + step);
  }
  EXPECT_TRUE((*first)->CloseCapture());
  EXPECT_TRUE((*second)->CloseCapture());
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
  // Stopping's two waits go to the test's clock: the capture layer's own stop and the
  // session's gate are what keep the frame in flight safe, and the loop checks just that.
  velmora::test::TestClock clock;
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
  EXPECT_EQ(clock.Slept(), 200u * 2 * 200) << "each stop waits twice";
  EXPECT_TRUE((*ctrl)->CloseCapture());
  const auto datagrams = receiver_.StopCollecting();
  EXPECT_FALSE(datagrams.empty()) << "no frame was sent in 200 rounds";
  std::vector<std::string> faults;
  GroupFrames(datagrams, faults);
  for (const auto& f : faults) ADD_FAILURE() << f;
}

}  // namespace
}  // namespace capture::test
