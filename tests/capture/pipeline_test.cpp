// The frame pipeline on a driven clock with the real encoder and a real socket: which
// frames the throttle takes, which frames are refused, the header rules of what goes out,
// and the pictures that come back out of the decoder, at 24 and 16 bits.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "state/process_state.h"
#include "tests/capture/sending_fixture.h"
#include "tests/capture/stream_check.h"
#include "tests/support/page_window.h"

#include "platform/gdi/gdi.h"
#include "platform/vfw/barcode.h"

namespace capture::test {
namespace {

// Drives the frame pipeline by hand: StartSending sets it up, Deliver hands it a picture with a
// chosen tick, and the outcome is read from the counters in state::VideoState(), the collected
// datagrams and the barcodes in the decoded pictures. That state is shared by the whole process,
// so tests compare against counters read beforehand or store their own values after StartSending.
// Where datagrams are examined, sending stops before collecting does. Outside the throttle test,
// ticks are spaced widely enough that the throttle cannot be the reason a frame is missing.
constexpr DWORD kStart = 100000;  // far from the last-frame tick of 0 at load

// The number the next taken frame will carry. It wraps after 65535, so differences are cast back
// to uint16_t before they are compared: 0 - 65535 becomes 1.
uint16_t Sequence() {
  return state::VideoState().usSequence.load();
}

class CapturePipelineTest : public SendingFixture {};

struct ThrottleCase {
  int frameRate;
  std::vector<DWORD> arrivals;  // ms after the first frame, which is taken
  // Runs parallel to arrivals: taken[i] is the expected outcome for arrivals[i].
  std::vector<bool> taken;
};

TEST_F(CapturePipelineTest, ThrottleTakesAFrameOnlyOnceTheThresholdHasPassed) {
  // The wait counts from the last taken frame, not the last arrival: at 10 fps the frame at +130
  // is refused because it comes 35 ms after the one taken at +95, and +190 is taken. The edges at
  // 1, 5, 15 and 29 fps lie at 1000 / fps - 10 in whole numbers, so 15 fps gives 66 - 10 = 56. At
  // 30 fps even frames with the same tick are taken.
  const ThrottleCase cases[] = {
      {10, {40, 80, 95, 130, 190}, {false, false, true, false, true}},
      {1, {989, 990}, {false, true}},
      {5, {189, 190}, {false, true}},
      {15, {55, 56}, {false, true}},
      {29, {23, 24}, {false, true}},
      {30, {0, 0, 1}, {true, true, true}},
  };
  StartSending(176, 144, false, "", 10);
  const auto frame = StampedFrame(176, 144, false, 0, 1);
  DWORD base = kStart;
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.frameRate << " fps");
    state::VideoState().nFrameRate.store(c.frameRate);
    uint16_t before = Sequence();
    Deliver(frame, base);
    ASSERT_EQ(static_cast<uint16_t>(Sequence() - before), 1) << "the first frame is taken";
    for (size_t i = 0; i < c.arrivals.size(); ++i) {
      before = Sequence();
      Deliver(frame, base + c.arrivals[i]);
      EXPECT_EQ(Sequence() != before, c.taken[i]) << "frame at +" << c.arrivals[i];
    }
    // The latest arrival in the table is +990, so the next case's first frame comes at least 4010
    // ms after it and passes at any rate listed.
    base += 5000;
  }
}

TEST_F(CapturePipelineTest, RefusedFramesChangeNothing) {
  StartSending(176, 144, false, "", 10);
  const auto frame = StampedFrame(176, 144, false, 0, 1);
  state::ProcessVideoState& state = state::VideoState();

  // Both are read before the not-done frame and the one delivered while not sending, so the checks
  // in the size loop cover those two refusals as well.
  const uint16_t seq = Sequence();
  const DWORD last = state.dwLastFrameTick.load();
  Deliver(frame, kStart, 0);  // not done
  state.bSending.store(0);
  Deliver(frame, kStart + 2000);
  state.bSending.store(1);

  // Only one whole picture of the size sending started with is taken: more bytes would be
  // copied past the frame, fewer would leave rows of an older frame behind.
  const struct {
    const char* name;
    size_t bytes;
  } wrongSizes[] = {
      {"one byte short", 176 * 144 * 3 - 1},
      {"one byte over", 176 * 144 * 3 + 1},
      {"one row short", 176 * 143 * 3},
      {"the picture at 16 bits", 176 * 144 * 2},
      {"a CIF picture", 352 * 288 * 3},
      {"more than the largest frame buffer", 1408 * 1152 * 3 + 1},
      {"empty", 0},
  };
  // Steps of 1000 ms exceed the wait at 10 fps, so the size alone can be why these frames are
  // refused.
  DWORD now = kStart + 3000;
  for (const auto& w : wrongSizes) {
    SCOPED_TRACE(w.name);
    std::vector<uint8_t> wrong(w.bytes, 0x55);
    Deliver(wrong, now);
    now += 1000;
    EXPECT_EQ(Sequence(), seq);
    // A refused frame must not restart the throttle's wait, or a run of bad frames would hold back
    // the next good one.
    EXPECT_EQ(state.dwLastFrameTick.load(), last);
  }
  EXPECT_FALSE(receiver.HasMore());

  // A whole picture is still taken after all the refusals, which shows they came from the frames
  // and not from a pipeline that had stopped.
  Deliver(frame, now);
  EXPECT_EQ(state.dwLastFrameTick.load(), now);
  EXPECT_EQ(static_cast<uint16_t>(Sequence() - seq), 1);
}

TEST_F(CapturePipelineTest, SequenceWrapsAndTheTimestampStepStaysAsStarted) {
  StartSending(176, 144, false, "", 25);  // step (1000 / 25) * 8 = 320
  state::ProcessVideoState& state = state::VideoState();
  state.usSequence.store(65534);
  // The step of 320 is 0x140, so the second frame gets 0xFFFFFF40 and the third passes 2^32 and
  // gets 0x80. At 10 fps the step would have been 800.
  state.dwTimestamp.store(0xFFFFFE00u);
  state.nFrameRate.store(10);  // the throttle follows, the step does not
  receiver.StartCollecting();
  for (int i = 0; i < 3; ++i) Deliver(StampedFrame(176, 144, false, i, 7), kStart + 1000 * i);
  StopSending();
  std::vector<std::string> faults;
  const auto frames = GroupFrames(receiver.StopCollecting(), faults);
  EXPECT_TRUE(faults.empty());
  ASSERT_EQ(frames.size(), 3u);
  const uint16_t seqs[] = {65534, 65535, 0};
  const uint32_t stamps[] = {0xFFFFFE00u, 0xFFFFFF40u, 0x00000080u};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(frames[i].sequence, seqs[i]);
    EXPECT_EQ(frames[i].timestamp, stamps[i]);
  }
  // Both counters hold the values for the next frame, one step past the last one sent.
  EXPECT_EQ(state.usSequence.load(), 1);
  EXPECT_EQ(state.dwTimestamp.load(), 0x000001C0u);
}

struct StreamCase {
  int width;
  int height;
  bool rgb16;
  // An empty name means the frame goes out without a name block.
  const char* name;
};

TEST_F(CapturePipelineTest, FramesGoOutWithTheirHeadersAndDecodeToThePicturesSent) {
  const StreamCase cases[] = {
      {176, 144, false, "abc"},
      {352, 288, false, ""},
      {176, 144, true, "abc"},
      {352, 288, true, "a name longer than sixteen"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << (c.rgb16 ? " 16" : " 24")
                                    << " name '" << c.name << "'");
    StartSending(c.width, c.height, c.rgb16, c.name, 25);
    state::ProcessVideoState& state = state::VideoState();
    // Baselines for this case, so the expected headers do not depend on where earlier cases left
    // the counters.
    const uint16_t seq0 = Sequence();
    const uint32_t ts0 = state.dwTimestamp.load();
    receiver.StartCollecting();
    constexpr int kFrames = 8;
    for (int i = 0; i < kFrames; ++i) {
      // The barcode 1000 + i identifies each picture, so a lost, repeated or swapped one shows up
      // after decoding.
      Deliver(StampedFrame(c.width, c.height, c.rgb16, i, 1000 + i), kStart + 1000 * (i + 1));
    }
    StopSending();
    const auto datagrams = receiver.StopCollecting();

    std::vector<std::string> faults;
    const auto frames = GroupFrames(datagrams, faults);
    // The message is evaluated only when the check fails, so front() is not called on an empty
    // vector.
    EXPECT_TRUE(faults.empty()) << faults.front();
    ASSERT_EQ(frames.size(), static_cast<size_t>(kFrames));
    EXPECT_TRUE(frames[0].marker) << "a new encoder starts with a key frame";
    const bool named = c.name[0] != '\0';
    for (int i = 0; i < kFrames; ++i) {
      EXPECT_EQ(frames[i].sequence, static_cast<uint16_t>(seq0 + i));
      EXPECT_EQ(frames[i].timestamp, ts0 + static_cast<uint32_t>(i) * 320u);  // 25 fps
      EXPECT_EQ(frames[i].byte0, named ? 0x84 : 0x80);
      // The expected block is exactly 16 bytes: "abc" is followed by 13 zeros, while the longest
      // name is cut to "a name longer th" with no terminator.
      EXPECT_EQ(frames[i].nameBlock,
                named ? std::string(c.name).append(16, '\0').substr(0, 16) : std::string());
    }
    EXPECT_EQ(Sequence(), static_cast<uint16_t>(seq0 + kFrames));
    EXPECT_EQ(state.dwTimestamp.load(), ts0 + kFrames * 320u);

    // The frames are decoded as one run in sending order, since frames after a key frame can
    // depend on earlier ones.
    const auto codes = DecodeBarcodes(frames, c.width, c.height);
    ASSERT_EQ(codes.size(), static_cast<size_t>(kFrames));
    for (int i = 0; i < kFrames; ++i) {
      ASSERT_TRUE(codes[i].has_value()) << "frame " << i;
      EXPECT_EQ(*codes[i], 1000u + i);
    }
    // Next case in the same process, as a host that starts again.
    state::VideoState().nFramesSinceKey.store(0);
  }
}

TEST_F(CapturePipelineTest, PreviewIsTheFrameStretchedOverTheWholePreviewRectangle) {
  velmora::test::PageWindow page(640, 480);
  const RECT rect = {0, 0, 500, 300};
  const HWND view = page.SiteWindow(velmora::test::PageWindow::ClassName(), rect);
  ASSERT_NE(view, nullptr);
  HDC hdc = GetDC(view);
  RECT client = {};
  // The same client rectangle is given to the pipeline and to the barcode reader, so both work in
  // the window's real drawing area.
  GetClientRect(view, &client);

  StartSending(176, 144, false, "abc", 10);
  state::VideoState().hPreviewDC.store(hdc);
  state::VideoState().rcPreview.Store(client);
  Deliver(StampedFrame(176, 144, false, 0, 4242), kStart);

  // The code is read where the stretch puts it, so it proves the whole rectangle is used.
  const auto code = platform::ReadWindowBarcode(view, client, 176, 144);
  ASSERT_TRUE(code.has_value());
  EXPECT_EQ(*code, 4242u);
  StopSending();
  // The shared state must let go of the DC before it is released, or a later frame could be drawn
  // to a handle that is no longer valid.
  state::VideoState().hPreviewDC.store(nullptr);
  ReleaseDC(view, hdc);
}

}  // namespace
}  // namespace capture::test
