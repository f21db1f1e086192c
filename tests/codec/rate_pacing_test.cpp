// Rate control spends the target over the time each frame stands for: the same pictures at
// the same target code about the target a second of that time whether each frame stands for
// the stream's 40 ms or for 100 ms (with the stream's time alone the second gave 49 %); the
// frame times rate control is told stay within their bounds.
#include <gtest/gtest.h>

#include <vector>

#include "codec/rate_pacing.h"
#include "codec/testing/test_sequence.h"
#include "net/wire_format.h"

namespace codec {
namespace {

// Bits a second of the frames' time coded for `frames` noise pictures of QCIF at `target`,
// each standing for frameUs.
double CodedBitrate(int32_t target, int64_t frameUs, int frames) {
  testing::EncoderSession enc;
  EXPECT_TRUE(enc.Create(
      {176, 144, target, 30, net::kMaxReassemblableFrameBytes, static_cast<int32_t>(frameUs)}));
  std::vector<std::vector<uint8_t>> pictures;
  for (uint32_t seed = 1; seed <= 8; ++seed)
    pictures.push_back(testing::NoiseFrame(176, 144, seed));
  size_t bytes = 0;
  for (int t = 0; t < frames; ++t) {
    auto f = enc.Encode(pictures[t % pictures.size()], 30, false, frameUs);
    EXPECT_TRUE(f.has_value());
    if (f) bytes += f->bytes.size();
  }
  return static_cast<double>(bytes) * 8 / (static_cast<double>(frameUs) * frames / 1e6);
}

TEST(RatePacing, TheTargetIsSpentOverTheTimeTheFramesStandFor) {
  constexpr int32_t kTarget = 1500000;
  const double at25 = CodedBitrate(kTarget, 40000, 300);
  const double at10 = CodedBitrate(kTarget, 100000, 300);
  EXPECT_NEAR(at25 / kTarget, 1.0, 0.25) << at25;
  EXPECT_NEAR(at10 / kTarget, 1.0, 0.25) << at10;
  RecordProperty("bitrate_at_40ms", static_cast<int>(at25));
  RecordProperty("bitrate_at_100ms", static_cast<int>(at10));
}

TEST(RatePacing, FrameTimesStayWithinTheirBounds) {
  struct Case {
    int64_t frameUs;
    int32_t periodUs;
    int32_t told;
  };
  const Case cases[] = {
      {100000, 40000, 100000},              // as given
      {0, 66666, 66666},                    // none: the period
      {-5, 40000, 40000},                   // a tick that went back: the period
      {10, 40000, kMinPacedFrameUs},        // two frames in one tick
      {60000000, 40000, kMaxPacedFrameUs},  // a capture that stalled for a minute
  };
  for (const Case& c : cases) EXPECT_EQ(PacedFrameUs(c.frameUs, c.periodUs), c.told) << c.frameUs;
}

}  // namespace
}  // namespace codec
