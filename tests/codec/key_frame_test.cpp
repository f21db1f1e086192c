// When key frames come: the first frame of an encoder, the library's own spacing, the forced
// key frame when the interval was lowered while sending, and the counter they reset.
#include <gtest/gtest.h>

#include <ostream>

#include <string>
#include <vector>

#include "codec/encoder.h"
#include "codec/testing/test_sequence.h"
#include "net/wire_format.h"
#include "state/stream_settings.h"

namespace codec {
namespace {

using testing::EncoderSession;
using testing::PixelFormat;
using testing::TestFrame;

constexpr int32_t kW = 176;
constexpr int32_t kH = 144;

struct KeyCase {
  const char* name;
  int32_t created_interval;  // nKeyInterval when sending started
  int32_t frame_interval;    // nKeyInterval while sending
  int frames;
  std::vector<int> keys;  // indices of the key frames
};

void PrintTo(const KeyCase& c, std::ostream* os) {
  *os << c.name;
}

const KeyCase kKeyCases[] = {
    // Lowered to 10: forced on the 14th frame after each key frame.
    {"LoweredTo10", 40, 10, 50, {0, 14, 28, 42}},
    // Left at 40: the library's own key frame every 40 frames comes before the forcing.
    {"LeftAt40", 40, 40, 85, {0, 40, 80}},
    // Lowered from 50 (lowest tier) to 15: forced every 19 frames.
    {"LoweredTo15", 50, 15, 45, {0, 19, 38}},
    // Raised from 10 to 30: the library keeps its spacing of 10.
    {"RaisedTo30", 10, 30, 25, {0, 10, 20}},
};

class KeyFrames : public ::testing::TestWithParam<KeyCase> {};

TEST_P(KeyFrames, ComeWhereExpectedAndResetTheCounter) {
  const KeyCase& c = GetParam();
  EncoderSession enc;
  ASSERT_TRUE(enc.Create({kW, kH, 150000, c.created_interval, net::kMaxReassemblableFrameBytes}));
  std::vector<int> keys;
  uint32_t expected_count = 0;
  for (int t = 0; t < c.frames; ++t) {
    const auto f = enc.Encode(TestFrame(kW, kH, t, PixelFormat::kBgr24BottomUp), c.frame_interval);
    ASSERT_TRUE(f.has_value()) << "frame " << t;
    if (f->key) keys.push_back(t);
    expected_count = f->key ? 1 : expected_count + 1;
    ASSERT_EQ(enc.nFramesSinceKey.load(), expected_count) << "frame " << t;
  }
  EXPECT_EQ(keys, c.keys);
}

INSTANTIATE_TEST_SUITE_P(Intervals, KeyFrames, ::testing::ValuesIn(kKeyCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Whatever the counter holds from earlier sending, a new encoder starts with a key frame.
class FirstFrame : public ::testing::TestWithParam<uint32_t> {};

TEST_P(FirstFrame, OfANewEncoderIsAKeyFrame) {
  EncoderSession enc;
  enc.nFramesSinceKey = GetParam();
  ASSERT_TRUE(enc.Create({kW, kH, 150000, 40, net::kMaxReassemblableFrameBytes}));
  const auto first = enc.Encode(TestFrame(kW, kH, 0, PixelFormat::kBgr24BottomUp), 40);
  ASSERT_TRUE(first.has_value());
  EXPECT_TRUE(first->key);
  EXPECT_EQ(enc.nFramesSinceKey.load(), 1u);
  const auto second = enc.Encode(TestFrame(kW, kH, 1, PixelFormat::kBgr24BottomUp), 40);
  ASSERT_TRUE(second.has_value());
  EXPECT_FALSE(second->key);
  EXPECT_EQ(enc.nFramesSinceKey.load(), 2u);
}

INSTANTIATE_TEST_SUITE_P(Counters, FirstFrame, ::testing::Values(0u, 7u, 44u, 0xFFFFFFFFu));

TEST(FirstFrame, AfterDestroyAndCreateAgainIsAKeyFrame) {
  EncoderSession enc;
  ASSERT_TRUE(enc.Create({kW, kH, 150000, 40, net::kMaxReassemblableFrameBytes}));
  for (int t = 0; t < 5; ++t) {
    ASSERT_TRUE(enc.Encode(TestFrame(kW, kH, t, PixelFormat::kBgr24BottomUp), 40));
  }
  enc.Destroy();
  ASSERT_TRUE(enc.Create({kW, kH, 150000, 40, net::kMaxReassemblableFrameBytes}));
  const auto f = enc.Encode(TestFrame(kW, kH, 5, PixelFormat::kBgr24BottomUp), 40);
  ASSERT_TRUE(f.has_value());
  EXPECT_TRUE(f->key);
}

struct ForcedCase {
  uint32_t count;
  int32_t interval;
  bool forced;
};

// clang-format off
const ForcedCase kForced[] = {
    {15, 10, true}, {14, 10, false}, {30, 10, true}, {45, 40, true}, {40, 40, false},
    {0, 10, true},                    // the counter wrapped to 0
    {7, -5, false}, {0, -5, false},   // a period of 0 forces nothing
    {3, -2, true}, {4, -2, false},
    {0x80000004u, 0x7FFFFFFF, true},  // interval + 5 computed unsigned
};
// clang-format on

TEST(ForcedKeyFrame, IsAMultipleOfTheIntervalPlusFive) {
  for (const ForcedCase& c : kForced) {
    EXPECT_EQ(state::IsForcedKeyFrame(c.count, c.interval), c.forced)
        << c.count << " with interval " << c.interval;
  }
}

}  // namespace
}  // namespace codec
