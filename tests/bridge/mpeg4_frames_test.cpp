// What the bridge reads of MPEG-4 frames, on frames the real encoder made: the stream
// headers in front of a key frame (the SDP's config=), the profile and level, the coding
// type of each picture, the pictures of a frame that packs several, and the hex of config=.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bridge/mpeg4_frames.h"
#include "codec/testing/test_sequence.h"
#include "codec/vol_header.h"
#include "net/wire_format.h"

namespace bridge {
namespace {

using codec::testing::EncodedFrame;
using codec::testing::EncoderSession;
using codec::testing::PixelFormat;
using codec::testing::TestFrame;

constexpr int32_t kW = 176;
constexpr int32_t kH = 144;

// 12 frames of the test sequence with a key frame every 5.
std::vector<EncodedFrame> EncodedSequence() {
  EncoderSession enc;
  std::vector<EncodedFrame> frames;
  if (!enc.Create({kW, kH, 200000, 5, net::kMaxReassemblableFrameBytes})) return frames;
  for (int t = 0; t < 12; ++t) {
    auto f = enc.Encode(TestFrame(kW, kH, t, PixelFormat::kBgr24BottomUp), 5);
    if (!f) return {};
    frames.push_back(std::move(*f));
  }
  return frames;
}

class Mpeg4Frames : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { frames_ = new std::vector<EncodedFrame>(EncodedSequence()); }
  static void TearDownTestSuite() { delete frames_; }
  const std::vector<EncodedFrame>& frames() const { return *frames_; }

 private:
  static std::vector<EncodedFrame>* frames_;
};

std::vector<EncodedFrame>* Mpeg4Frames::frames_ = nullptr;

TEST_F(Mpeg4Frames, KeyFramesCarryTheStreamHeadersInFrontOfTheirPicture) {
  ASSERT_EQ(frames().size(), 12u);
  ASSERT_TRUE(frames()[0].key);
  for (const EncodedFrame& f : frames()) {
    const auto headers = StreamHeaders(f.bytes);
    if (!f.key) {
      EXPECT_TRUE(headers.empty());
      continue;
    }
    ASSERT_FALSE(headers.empty());
    ASSERT_LT(headers.size(), f.bytes.size());
    // The headers end where the picture begins, and tell the picture's size.
    EXPECT_EQ(std::vector<uint8_t>(f.bytes.begin() + headers.size(),
                                   f.bytes.begin() + headers.size() + 4),
              (std::vector<uint8_t>{0, 0, 1, 0xB6}));
    const codec::VolScan vol = codec::ScanVolHeaders(headers);
    ASSERT_TRUE(vol.info.has_value());
    EXPECT_EQ(vol.info->width, kW);
    EXPECT_EQ(vol.info->height, kH);
  }
}

TEST_F(Mpeg4Frames, ProfileLevelIsTheSequenceHeadersOwn) {
  const auto headers = StreamHeaders(frames()[0].bytes);
  ASSERT_GE(headers.size(), 5u);
  ASSERT_EQ(headers[3], 0xB0);  // the encoder begins with a visual object sequence
  EXPECT_EQ(ProfileLevel(headers), headers[4]);
  // Without a sequence header there is nothing to tell.
  EXPECT_EQ(ProfileLevel(headers.subspan(5)), std::nullopt);
  EXPECT_EQ(ProfileLevel(headers.first(4)), std::nullopt);
}

TEST_F(Mpeg4Frames, CodingTypeTellsKeyFramesFromTheOthers) {
  for (size_t i = 0; i < frames().size(); ++i) {
    const auto type = VopCodingType(frames()[i].bytes);
    ASSERT_TRUE(type.has_value()) << i;
    EXPECT_EQ(*type == 0, frames()[i].key) << i;
    if (!frames()[i].key) {
      EXPECT_EQ(*type, 1) << i;  // the encoder makes no B pictures
    }
  }
  // Stream headers alone, or a VOP start code without its first byte, hold no picture.
  const auto headers = StreamHeaders(frames()[0].bytes);
  EXPECT_EQ(VopCodingType(headers), std::nullopt);
  const auto& key = frames()[0].bytes;
  EXPECT_EQ(VopCodingType(std::span(key).first(headers.size() + 4)), std::nullopt);
  EXPECT_EQ(VopCodingType(std::span(key).first(headers.size() + 5)), 0);
}

std::vector<uint8_t> Joined(std::initializer_list<std::span<const uint8_t>> parts) {
  std::vector<uint8_t> out;
  for (auto p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

std::vector<std::vector<uint8_t>> Copies(const std::vector<std::span<const uint8_t>>& pieces) {
  std::vector<std::vector<uint8_t>> out;
  for (auto p : pieces) out.emplace_back(p.begin(), p.end());
  return out;
}

TEST_F(Mpeg4Frames, PicturesPackedTogetherComeApartWhole) {
  const auto& key = frames()[0].bytes;
  const auto& p1 = frames()[1].bytes;
  const auto& p2 = frames()[2].bytes;
  const auto& key2 = frames()[5].bytes;
  // One picture is one piece.
  EXPECT_EQ(Copies(Pictures(key)), (std::vector<std::vector<uint8_t>>{key}));
  EXPECT_EQ(Copies(Pictures(p1)), (std::vector<std::vector<uint8_t>>{p1}));
  // As GStreamer's payloader packs them: a key frame with its headers and what follows, and
  // the next key frame's headers stay with its picture.
  EXPECT_EQ(Copies(Pictures(Joined({key, p1, p2}))),
            (std::vector<std::vector<uint8_t>>{key, p1, p2}));
  EXPECT_EQ(Copies(Pictures(Joined({p2, key2}))), (std::vector<std::vector<uint8_t>>{p2, key2}));
  // A frame cut at its front: what comes before the first start code is a piece apart.
  const std::vector<uint8_t> tail(p1.begin() + 10, p1.end());
  EXPECT_EQ(Copies(Pictures(Joined({tail, p2}))), (std::vector<std::vector<uint8_t>>{tail, p2}));
  EXPECT_FALSE(StartsWithStartCode(tail));
  EXPECT_TRUE(StartsWithStartCode(p2));
  EXPECT_TRUE(Pictures({}).empty());
}

TEST(Mpeg4Hex, RoundTripAndRefusals) {
  const std::vector<uint8_t> bytes = {0x00, 0x01, 0xAB, 0xFF, 0x7f};
  EXPECT_EQ(Hex(bytes), "0001abff7f");
  const auto back = FromHex("0001ABff7F");
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(std::vector<uint8_t>(back->begin(), back->end()), bytes);
  EXPECT_EQ(FromHex(""), std::basic_string<uint8_t>());
  for (const char* bad : {"0", "001", "0g", "g0", " 00", "00 ", "0x00", "-1"}) {
    EXPECT_EQ(FromHex(bad), std::nullopt) << bad;
  }
}

}  // namespace
}  // namespace bridge
