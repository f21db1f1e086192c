// Round trips through the real xvidcore at the four picture sizes of the system, on a moving
// test sequence: quality, key frames carrying the size, joining at any key frame.
#include <gtest/gtest.h>

#include <ostream>

#include <string>
#include <vector>

#include "codec/start_codes.h"
#include "codec/testing/test_sequence.h"
#include "codec/vol_header.h"
#include "net/wire_format.h"

namespace codec {
namespace {

using testing::DecoderSession;
using testing::EncodedFrame;
using testing::EncoderSession;
using testing::LumaPsnr;
using testing::PixelFormat;
using testing::TestFrame;

struct SizeCase {
  const char* name;
  int32_t width;
  int32_t height;
  int32_t bitrate;
  int frames;
  int32_t key_interval;
  double min_luma_psnr;  // measured worst frame (37.9, 39.1, 39.6, 39.8 dB) less about 3 dB
};

void PrintTo(const SizeCase& c, std::ostream* os) {
  *os << c.name;
}

// Bitrates of the bandwidth tiers; fewer frames at the big sizes to keep the suite quick, and
// key intervals that give every run more than one key frame.
const SizeCase kSizes[] = {
    {"QCIF", 176, 144, 150000, 24, 10, 35.0},
    {"CIF", 352, 288, 284000, 16, 6, 36.0},
    {"4CIF", 704, 576, 900000, 8, 4, 36.5},
    {"16CIF", 1408, 1152, 900000, 5, 3, 36.5},
};

class RoundTrip : public ::testing::TestWithParam<SizeCase> {
 protected:
  void SetUp() override {
    const SizeCase& c = GetParam();
    for (int t = 0; t < c.frames; ++t) {
      sources_.push_back(TestFrame(c.width, c.height, t, PixelFormat::kBgr24BottomUp));
    }
    EncoderSession enc;
    ASSERT_TRUE(enc.Create(
        {c.width, c.height, c.bitrate, c.key_interval, net::kMaxReassemblableFrameBytes}));
    for (int t = 0; t < c.frames; ++t) {
      auto f = enc.Encode(sources_[t], c.key_interval);
      ASSERT_TRUE(f.has_value()) << "frame " << t << " result " << enc.last_result;
      frames_.push_back(std::move(*f));
    }
  }

  std::vector<std::vector<uint8_t>> sources_;
  std::vector<EncodedFrame> frames_;
};

TEST_P(RoundTrip, DecodedPicturesAreCloseToTheSource) {
  const SizeCase& c = GetParam();
  DecoderSession dec;
  ASSERT_TRUE(dec.Create(c.width, c.height));
  double worst = 99;
  for (int t = 0; t < c.frames; ++t) {
    ASSERT_TRUE(dec.Decode(frames_[t].bytes)) << "frame " << t << " result " << dec.last_result;
    const double psnr = LumaPsnr(dec.image, sources_[t]);
    worst = std::min(worst, psnr);
    // Without B-frames each output is the picture just put in, not an earlier one.
    if (t > 0) {
      EXPECT_GT(psnr, LumaPsnr(dec.image, sources_[t - 1])) << "frame " << t;
    }
  }
  RecordProperty("worst_luma_psnr", std::to_string(worst));
  EXPECT_GT(worst, c.min_luma_psnr);
}

TEST_P(RoundTrip, FirstFrameIsAKeyFrameCarryingThePictureSize) {
  const SizeCase& c = GetParam();
  const std::vector<EncodedFrame>& frames = frames_;
  EXPECT_TRUE(frames[0].key);
  for (size_t i = 0; i < frames.size(); ++i) {
    const VolScan scan = ScanVolHeaders(frames[i].bytes);
    if (frames[i].key) {
      EXPECT_TRUE(StartsWithStreamHeaders(frames[i].bytes)) << "frame " << i;
      ASSERT_EQ(scan.count, 1) << "frame " << i;
      ASSERT_TRUE(scan.info.has_value());
      EXPECT_EQ(scan.info->width, c.width);
      EXPECT_EQ(scan.info->height, c.height);
      EXPECT_EQ(scan.info->timeResolution, 25u);
    } else {
      EXPECT_EQ(scan.count, 0) << "frame " << i;
    }
    EXPECT_LE(frames[i].bytes.size(), net::kMaxReassemblableFrameBytes);
  }
}

TEST_P(RoundTrip, AFreshDecoderJoinsAtEveryKeyFrame) {
  const SizeCase& c = GetParam();
  const std::vector<EncodedFrame>& frames = frames_;
  int joins = 0;
  for (size_t k = 0; k < frames.size(); ++k) {
    if (!frames[k].key) continue;
    ++joins;
    DecoderSession dec;
    ASSERT_TRUE(dec.Create(c.width, c.height));
    for (size_t t = k; t < frames.size(); ++t) {
      ASSERT_TRUE(dec.Decode(frames[t].bytes)) << "joined at " << k << ", frame " << t;
      EXPECT_GT(LumaPsnr(dec.image, sources_[t]), c.min_luma_psnr) << "joined at " << k;
    }
  }
  EXPECT_GE(joins, 2);
}

INSTANTIATE_TEST_SUITE_P(Sizes, RoundTrip, ::testing::ValuesIn(kSizes),
                         [](const auto& info) { return std::string("Size") + info.param.name; });

}  // namespace
}  // namespace codec
