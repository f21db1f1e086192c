/*
 * Checks the pure rules behind the stream settings: bitrate tiers, accepted ranges, picture and
 * codec names, and frame timing. Each test walks a table of inputs and expected results, with rows
 * placed on both sides of a border. The functions are called with plain values and share no state,
 * so the tests can run in any order. The row's input is streamed into most checks, so a failure
 * names the row that broke.
 */
#include "state/stream_settings.h"

#include <gtest/gtest.h>

#include <climits>
#include <optional>
#include <string>

namespace state {
namespace {

// The expected bitrate is the bandwidth less 100000, but not below 28000: 128000 gives exactly
// 28000 and 128001 gives 28001. Each upper border belongs to the lower tier, so 384000 still has
// 10 frames and 384001 has 15. INT32_MIN is in the table because subtracting before comparing
// would overflow.
TEST(ControlStreamSettingsTest, BandwidthTiersAtTheirBorders) {
  const struct {
    int32_t bandwidth;
    BandwidthTier expected;
  } cases[] = {
      {INT32_MIN, {28000, 5, 50}},
      {-1, {28000, 5, 50}},
      {0, {28000, 5, 50}},
      {127999, {28000, 5, 50}},
      {128000, {28000, 5, 50}},
      {128001, {28001, 10, 30}},
      {384000, {284000, 10, 30}},
      {384001, {284001, 15, 15}},
      {1000000, {900000, 15, 15}},
      {1000001, {900001, 30, 10}},
      {INT32_MAX, {INT32_MAX - 100000, 30, 10}},
  };
  for (const auto& c : cases) {
    const BandwidthTier tier = TierForBandwidth(c.bandwidth);
    EXPECT_EQ(tier.lTargetBitrate, c.expected.lTargetBitrate) << c.bandwidth;
    EXPECT_EQ(tier.nFrameRate, c.expected.nFrameRate) << c.bandwidth;
    EXPECT_EQ(tier.nKeyInterval, c.expected.nKeyInterval) << c.bandwidth;
  }
}

TEST(ControlStreamSettingsTest, SendFrameRateAcceptsOneToThirty) {
  const struct {
    int32_t rate;
    bool valid;
  } cases[] = {{INT16_MIN, false}, {-1, false}, {0, false},  {1, true},
               {15, true},         {30, true},  {31, false}, {INT16_MAX, false}};
  for (const auto& c : cases) EXPECT_EQ(IsValidSendFrameRate(c.rate), c.valid) << c.rate;
}

// 258 is 0x102, whose low byte is 2, so the row fails if the value is narrowed to a byte before
// the check.
TEST(ControlStreamSettingsTest, LanguageAcceptsOneAndTwo) {
  const struct {
    int32_t language;
    bool valid;
  } cases[] = {{-1, false}, {0, false}, {1, true}, {2, true}, {3, false}, {258, false}};
  for (const auto& c : cases) EXPECT_EQ(IsValidLanguage(c.language), c.valid) << c.language;
}

TEST(ControlStreamSettingsTest, PictureNamesMatchWholeTextCaseSensitive) {
  const struct {
    std::string name;
    std::optional<PictureSize> size;
  } cases[] = {
      {"QCIF", PictureSize{176, 144}},
      {"CIF", PictureSize{352, 288}},
      {"4CIF", PictureSize{704, 576}},
      {"16CIF", PictureSize{1408, 1152}},
      {"cif", std::nullopt},
      {"qcif", std::nullopt},
      {"4cif", std::nullopt},
      {"Cif", std::nullopt},
      {" CIF", std::nullopt},
      {"CIF ", std::nullopt},
      {"CIFX", std::nullopt},
      {"8CIF", std::nullopt},
      {"", std::nullopt},
  };
  // The name is printed in quotes so that the rows with a leading or trailing space can be told
  // apart.
  for (const auto& c : cases) {
    const auto size = PictureSizeByName(c.name);
    // Must stop the test on a mismatch: the checks below read c.size whenever size is set.
    ASSERT_EQ(size.has_value(), c.size.has_value()) << '"' << c.name << '"';
    if (size) {
      EXPECT_EQ(size->width, c.size->width) << c.name;
      EXPECT_EQ(size->height, c.size->height) << c.name;
    }
  }
}

// Counts three bytes per pixel. 16CIF needs the most, 1408 x 1152 x 3 = 4866048 bytes, so the
// constant may not fall below that.
TEST(ControlStreamSettingsTest, LargestPictureCoversEveryName) {
  for (const char* name : {"QCIF", "CIF", "4CIF", "16CIF"}) {
    const auto size = PictureSizeByName(name);
    ASSERT_TRUE(size);
    EXPECT_LE(size->width * size->height * 3, kLargestPictureBytes) << name;
  }
}

// The search looks for "261", then "263", then "MPEG4" anywhere in the text, with case and
// punctuation significant. The position in the text does not matter: "MPEG4 263" is labelled
// H.263.
TEST(ControlStreamSettingsTest, CodecLabelFirstSubstringInFixedOrderWins) {
  const struct {
    std::string text;
    std::optional<std::string> label;
  } cases[] = {
      {"H.261", "Dalvex H.261"},
      {"H.263", "Dalvex H.263"},
      {"MPEG4", "Dalvex MPEG4"},
      {"xx261yy", "Dalvex H.261"},
      {"MPEG4 and 261", "Dalvex H.261"},  // "261" is tested before "MPEG4"
      {"263 then 261", "Dalvex H.261"},   // and before "263"
      {"MPEG4 263", "Dalvex H.263"},
      {"Dalvex MPEG4", "Dalvex MPEG4"},
      {"mpeg4", std::nullopt},
      {"MPEG-4", std::nullopt},
      {"26", std::nullopt},
      {"H264", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto label = CodecLabelFor(c.text);
    ASSERT_EQ(label.has_value(), c.label.has_value()) << '"' << c.text << '"';
    if (label) {
      EXPECT_EQ(std::string(*label), *c.label) << c.text;
    }
  }
}

// The division comes first and drops the fraction: at 15 frames 1000 / 15 is 66, and 66 x 8 is
// 528, where multiplying first would give 533. A rate of 0 counts as 1, which avoids dividing by
// zero.
TEST(ControlStreamSettingsTest, TimestampStepIsWholeMillisecondsTimesEight) {
  const struct {
    int32_t rate;
    uint32_t step;
  } cases[] = {{1, 8000}, {5, 1600}, {7, 1136}, {10, 800},
               {15, 528}, {25, 320}, {30, 264}, {0, 8000} /* no setter stores 0 */};
  for (const auto& c : cases) EXPECT_EQ(TimestampStep(c.rate), c.step) << c.rate;
}

// The threshold is the whole frame time less 10 ms: at 15 frames 66 - 10 = 56, at 29 frames 34 -
// 10 = 24. At 30 it is 0 and not 23, and a rate of 0 gives the same result as 1.
TEST(ControlStreamSettingsTest, ThrottleThresholdBelowThirtyAndNoneAtThirty) {
  const struct {
    int32_t rate;
    uint32_t threshold;
  } cases[] = {{1, 990}, {5, 190}, {10, 90}, {15, 56}, {29, 24}, {30, 0}, {0, 990}};
  for (const auto& c : cases) EXPECT_EQ(ThrottleThresholdMs(c.rate), c.threshold) << c.rate;
}

// Elapsed time has to be an unsigned 32-bit difference: from 0xFFFFFFF0 to 70 is 16 ticks up to
// the wrap plus 70 after it, so 86. Comparing now with last directly would go wrong there.
TEST(ControlStreamSettingsTest, ThrottleSkipsEarlyFramesAcrossTheTickWrap) {
  const struct {
    int32_t rate;
    uint32_t now;
    uint32_t last;
    bool skip;
  } cases[] = {
      {10, 1089, 1000, true},        // 89 ms < 90
      {10, 1090, 1000, false},       // exactly the threshold is taken
      {10, 1000, 1000, true},        // same tick
      {10, 70, 0xFFFFFFF0u, true},   // 86 ms across the wrap
      {10, 74, 0xFFFFFFF0u, false},  // 90 ms across the wrap
      {1, 989, 0, true},
      {1, 990, 0, false},
      {29, 1023, 1000, true},
      {29, 1024, 1000, false},
      {30, 1000, 1000, false},  // 30 fps takes every frame
      {30, 1001, 1000, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ShouldSkipFrame(c.rate, c.now, c.last), c.skip)
        << "rate " << c.rate << " now " << c.now << " last " << c.last;
  }
}

// The period is the interval plus 5, so an interval of 40 forces frames 45 and 90. The count must
// stay unsigned: 4294967265 read as a signed number is -31, which is no multiple of 45.
TEST(ControlStreamSettingsTest, ForcedKeyFrameAtMultiplesOfIntervalPlusFive) {
  const struct {
    uint32_t count;
    int32_t interval;
    bool forced;
  } cases[] = {
      {44, 40, false},         {45, 40, true},           {46, 40, false}, {90, 40, true},
      {14, 10, false},         {15, 10, true},           {30, 10, true},  {55, 50, true},
      {1, 50, false},          {0xFFFFFFFFu, 40, false},  // 4294967295 % 45 = 30
      {4294967265u, 40, true},                            // 45 x 95443717
      {7, -5, false},                                     // a divisor of 0 forces nothing
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IsForcedKeyFrame(c.count, c.interval), c.forced)
        << "count " << c.count << " interval " << c.interval;
  }
}

}  // namespace
}  // namespace state
