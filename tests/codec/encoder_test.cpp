// Encoder creation and the per-frame contract against the real xvidcore: the record values,
// accepted sizes, refusals that write nothing, writes inside the payload span only, the two
// colour formats, and frames above the encoder's frame limit.
#include <gtest/gtest.h>

#include <ostream>

#include <algorithm>
#include <string>
#include <vector>

#include "codec/encoder.h"
#include "codec/limits.h"
#include "codec/testing/test_sequence.h"
#include "codec/vol_header.h"
#include "net/wire_format.h"

namespace codec {
namespace {

using testing::DecoderSession;
using testing::EncoderSession;
using testing::LumaPsnr;
using testing::NoiseFrame;
using testing::PixelFormat;
using testing::TestFrame;

TEST(CreateEncoder, FillsTheRecord) {
  EncoderSession enc;
  ASSERT_TRUE(enc.Create({704, 576, 284000, 30, net::kMaxReassemblableFrameBytes}));
  const EncoderCreateRecord& r = enc.encCreate;
  EXPECT_EQ(r.width, 704);
  EXPECT_EQ(r.height, 576);
  EXPECT_EQ(r.fincr, 1);
  EXPECT_EQ(r.fbase, 25);
  EXPECT_EQ(r.rc_bitrate, 284000);
  EXPECT_EQ(r.rc_reaction_delay_factor, -1);
  EXPECT_EQ(r.rc_averaging_period, -1);
  EXPECT_EQ(r.rc_buffer, -1);
  EXPECT_EQ(r.max_quantizer, 31);
  EXPECT_EQ(r.min_quantizer, 1);
  EXPECT_EQ(r.max_key_interval, 30);
  EXPECT_NE(r.handle, nullptr);
  enc.Destroy();
  EXPECT_EQ(r.handle, nullptr);
  enc.Destroy();  // a second destroy does nothing
}

struct SizeCase {
  int32_t width;
  int32_t height;
  bool accepted;
};

void PrintTo(const SizeCase& c, std::ostream* os) {
  *os << c.width << "x" << c.height;
}

// clang-format off
const SizeCase kSizes[] = {
    {176, 144, true}, {352, 288, true}, {704, 576, true}, {1408, 1152, true},
    {0, 0, false}, {-352, 288, false}, {352, 0, false}, {4097, 288, false},
};
// clang-format on

class CreateSizes : public ::testing::TestWithParam<SizeCase> {};

TEST_P(CreateSizes, AcceptedOrRefusedAsBadArgument) {
  const SizeCase& c = GetParam();
  EncoderSession enc;
  EXPECT_EQ(enc.Create({c.width, c.height, 250000, 40, net::kMaxReassemblableFrameBytes}),
            c.accepted);
  EXPECT_EQ(enc.encCreate.handle != nullptr, c.accepted);
  EXPECT_EQ(enc.last_result, c.accepted ? kCodecOk : kCodecBadArgument);
}

INSTANTIATE_TEST_SUITE_P(Sizes, CreateSizes, ::testing::ValuesIn(kSizes));

TEST(CreateEncoder, RefusesANonPositiveBitrateOrAFrameLimitOfZero) {
  const EncoderSettings refused[] = {
      {176, 144, 0, 40, net::kMaxReassemblableFrameBytes},
      {176, 144, -1, 40, net::kMaxReassemblableFrameBytes},
      {176, 144, 150000, 40, 0},
  };
  for (const EncoderSettings& settings : refused) {
    EncoderSession enc;
    EXPECT_FALSE(enc.Create(settings)) << settings.lTargetBitrate << ", " << settings.maxFrameBytes;
    EXPECT_EQ(enc.last_result, kCodecBadArgument);
    EXPECT_EQ(enc.encCreate.handle, nullptr);
  }
}

TEST(CreateEncoder, WhileOneExistsCreatesNothingEvenForNewSettings) {
  EncoderSession enc;
  ASSERT_TRUE(enc.Create({352, 288, 250000, 40, net::kMaxReassemblableFrameBytes}));
  void* const handle = enc.encCreate.handle;
  ASSERT_TRUE(CreateEncoder(enc.encCreate, {704, 576, 900000, 10, 1}));
  EXPECT_EQ(enc.encCreate.handle, handle);
  // The encoder still codes CIF pictures, and to its own limit: no frame fits in 1 byte.
  const auto f = enc.Encode(TestFrame(352, 288, 0, PixelFormat::kBgr24BottomUp), 40);
  ASSERT_TRUE(f.has_value());
  const VolScan scan = ScanVolHeaders(f->bytes);
  ASSERT_TRUE(scan.info.has_value());
  EXPECT_EQ(scan.info->width, 352);
  EXPECT_EQ(scan.info->height, 288);
}

class EncodeFrameTest : public ::testing::Test {
 protected:
  static constexpr int32_t kW = 176;
  static constexpr int32_t kH = 144;
  void SetUp() override {
    ASSERT_TRUE(enc_.Create({kW, kH, 150000, 40, net::kMaxReassemblableFrameBytes}));
  }

  bool Encode(std::span<const uint8_t> frame, std::span<uint8_t> payload,
              FrameSettings settings = {5, 40, false}) {
    return EncodeFrame(enc_.encCreate, enc_.encFrame, enc_.encStats, enc_.nFramesSinceKey, settings,
                       frame, payload, &result_);
  }

  EncoderSession enc_;
  CodecResult result_ = kCodecOk;
  std::vector<uint8_t> frame_ = TestFrame(kW, kH, 0, PixelFormat::kBgr24BottomUp);
};

// The span lies inside a larger buffer (behind a sender's 12- or 28-byte prefix, and at an
// odd offset); the bytes before and after it stay as they were.
TEST_F(EncodeFrameTest, WritesInsideThePayloadSpanOnly) {
  const size_t capacity = EncoderOutputCapacity(kW, kH);
  for (size_t front : {size_t{0}, size_t{12}, size_t{28}, size_t{1}}) {
    constexpr size_t kBehind = 64;
    std::vector<uint8_t> buffer(front + capacity + kBehind, 0xA5);
    const std::span<uint8_t> payload = std::span(buffer).subspan(front, capacity);
    ASSERT_TRUE(Encode(frame_, payload)) << "front " << front;
    EXPECT_EQ(enc_.encFrame.bitstream, payload.data());
    const auto untouched = [](uint8_t b) { return b == 0xA5; };
    EXPECT_TRUE(std::all_of(buffer.begin(), buffer.begin() + front, untouched)) << front;
    EXPECT_TRUE(std::all_of(buffer.end() - kBehind, buffer.end(), untouched)) << front;
    ASSERT_GT(enc_.encFrame.length, 0);
    // An MPEG-4 frame starts with a start code.
    EXPECT_EQ(payload[0], 0);
    EXPECT_EQ(payload[1], 0);
    EXPECT_EQ(payload[2], 1);
  }
}

TEST_F(EncodeFrameTest, SetsThePresetAndReportsStats) {
  std::vector<uint8_t> payload(EncoderOutputCapacity(kW, kH));
  ASSERT_TRUE(Encode(frame_, payload));
  EXPECT_EQ(static_cast<uint32_t>(enc_.encFrame.general), GeneralPresets[5]);
  EXPECT_EQ(static_cast<uint32_t>(enc_.encFrame.motion), MotionPresets[5]);
  EXPECT_EQ(enc_.encFrame.colorspace, kColorspaceBgr24);
  EXPECT_EQ(enc_.encFrame.quant, 0);
  EXPECT_EQ(enc_.encFrame.intra, 1);
  EXPECT_GE(enc_.encStats.quant, 1);
  EXPECT_LE(enc_.encStats.quant, 31);
  EXPECT_EQ(enc_.encStats.kblks, (kW / 16) * (kH / 16));  // a key frame is all intra
}

struct RefusalCase {
  const char* name;
  size_t frame_bytes;
  size_t payload_bytes;
  int32_t preset;
};

void PrintTo(const RefusalCase& c, std::ostream* os) {
  *os << c.name;
}

// Each refusal happens before the library is called: nothing is written, nothing counted.
constexpr size_t kNeed = EncoderOutputCapacity(176, 144);
const RefusalCase kRefusals[] = {
    {"PayloadOneByteShort", 176 * 144 * 3, kNeed - 1, 5},
    {"PayloadOfOnePicture", 176 * 144 * 3, 176 * 144 * 3, 5},
    {"TinyPayload", 176 * 144 * 3, 1000, 5},
    {"EmptyPayload", 176 * 144 * 3, 0, 5},
    {"FrameOneByteShort", 176 * 144 * 3 - 1, kNeed, 5},
    {"PresetMinusOne", 176 * 144 * 3, kNeed, -1},
    {"PresetSeven", 176 * 144 * 3, kNeed, 7},
};

class EncodeRefusals : public EncodeFrameTest, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(EncodeRefusals, AreBadArgumentsAndWriteNothing) {
  const RefusalCase& c = GetParam();
  std::vector<uint8_t> frame(c.frame_bytes, 0x40);
  std::vector<uint8_t> payload(c.payload_bytes, 0x5A);
  EXPECT_FALSE(Encode(frame, payload, {c.preset, 40, false}));
  EXPECT_EQ(result_, kCodecBadArgument);
  EXPECT_EQ(enc_.nFramesSinceKey.load(), 0u);
  EXPECT_EQ(enc_.encFrame.length, 0);
  EXPECT_TRUE(std::all_of(payload.begin(), payload.end(), [](uint8_t b) { return b == 0x5A; }));
}

INSTANTIATE_TEST_SUITE_P(Cases, EncodeRefusals, ::testing::ValuesIn(kRefusals),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(EncodeFrame, WithoutAnEncoderFails) {
  EncoderCreateRecord create{};
  EncodeFrameRecord frame{};
  EncodeStatsRecord stats{};
  std::atomic<uint32_t> count{3};
  std::vector<uint8_t> image(176 * 144 * 3), payload(EncoderOutputCapacity(176, 144));
  CodecResult result = kCodecOk;
  EXPECT_FALSE(EncodeFrame(create, frame, stats, count, {5, 40, false}, image, payload, &result));
  EXPECT_EQ(result, kCodecFailure);
  EXPECT_EQ(count.load(), 3u);
}

// The frame pipeline turns 16-bit frames upside down because the encoder reads RGB555
// top-down and 24-bit bottom-up: the same picture in both layouts must code alike.
TEST(EncodeFrame, Rgb555TopDownGivesThePictureOf24BitBottomUp) {
  constexpr int32_t w = 352, h = 288;
  EncoderSession enc24, enc16;
  ASSERT_TRUE(enc24.Create({w, h, 900000, 40, net::kMaxReassemblableFrameBytes}));
  ASSERT_TRUE(enc16.Create({w, h, 900000, 40, net::kMaxReassemblableFrameBytes}));
  DecoderSession dec24, dec16;
  ASSERT_TRUE(dec24.Create(w, h));
  ASSERT_TRUE(dec16.Create(w, h));
  for (int t = 0; t < 3; ++t) {
    const auto f24 = enc24.Encode(TestFrame(w, h, t, PixelFormat::kBgr24BottomUp), 40);
    const auto f16 = enc16.Encode(TestFrame(w, h, t, PixelFormat::kRgb555TopDown), 40, true);
    ASSERT_TRUE(f24 && f16);
    EXPECT_EQ(enc16.encFrame.colorspace, kColorspaceRgb555);
    ASSERT_TRUE(dec24.Decode(f24->bytes));
    ASSERT_TRUE(dec16.Decode(f16->bytes));
    // Measured 35.7 dB (the 5-bit colour steps); the picture upside down measured 13.8 dB.
    EXPECT_GT(LumaPsnr(dec16.image, dec24.image), 30.0) << "frame " << t;
  }
}

// A scene cut to noise at 16CIF codes to about 1 MB; receivers can reassemble 298400 bytes.
TEST(EncodeFrame, ATooLargeFrameIsCodedAgainAsAKeyFrameThatFits) {
  constexpr int32_t w = 1408, h = 1152;
  EncoderSession enc;
  ASSERT_TRUE(enc.Create({w, h, 900000, 40, net::kMaxReassemblableFrameBytes}));
  ASSERT_TRUE(enc.Encode(TestFrame(w, h, 0, PixelFormat::kBgr24BottomUp), 40));
  ASSERT_TRUE(enc.Encode(TestFrame(w, h, 1, PixelFormat::kBgr24BottomUp), 40));
  const auto noise = enc.Encode(NoiseFrame(w, h, 1), 40);
  ASSERT_TRUE(noise.has_value()) << enc.last_result;
  EXPECT_TRUE(noise->key);
  EXPECT_LE(noise->bytes.size(), net::kMaxReassemblableFrameBytes);
  EXPECT_GE(enc.encStats.quant, 8);
  EXPECT_EQ(enc.nFramesSinceKey.load(), 1u);
  EXPECT_EQ(enc.encFrame.quant, 0);  // the next frame is left to rate control again
  DecoderSession dec;
  ASSERT_TRUE(dec.Create(w, h));
  EXPECT_TRUE(dec.Decode(noise->bytes));
}

enum class LimitOutcome { kAsCoded, kCodedAgain, kDropped };

struct FrameLimitCase {
  const char* name;
  size_t maxFrameBytes;
  LimitOutcome outcome;
  int32_t min_quant;  // of the frame handed out
};

void PrintTo(const FrameLimitCase& c, std::ostream* os) {
  *os << c.name;
}

// One 4CIF noise picture after two calm ones, which rate control codes to about 287 kB
// (measured 286796 bytes at quantiser 7), against limits the encoder was created with.
const FrameLimitCase kFrameLimits[] = {
    {"RoomForTheFrame", EncoderOutputCapacity(704, 576), LimitOutcome::kAsCoded, 1},
    {"TwoHundredThousand", 200000, LimitOutcome::kCodedAgain, 16},  // measured 148940 bytes
    {"OneHundredThousand", 100000, LimitOutcome::kCodedAgain, 31},  // measured 60840 bytes
    {"SixtyThousand", 60000, LimitOutcome::kDropped, 0},
};

class FrameLimits : public ::testing::TestWithParam<FrameLimitCase> {};

TEST_P(FrameLimits, AreTheOnesTheEncoderWasCreatedWith) {
  const FrameLimitCase& c = GetParam();
  constexpr int32_t w = 704, h = 576;
  EncoderSession enc;
  ASSERT_TRUE(enc.Create({w, h, 900000, 40, c.maxFrameBytes}));
  ASSERT_TRUE(enc.Encode(TestFrame(w, h, 0, PixelFormat::kBgr24BottomUp), 40));
  ASSERT_TRUE(enc.Encode(TestFrame(w, h, 1, PixelFormat::kBgr24BottomUp), 40));
  const auto noise = enc.Encode(NoiseFrame(w, h, 1), 40);
  if (c.outcome == LimitOutcome::kDropped) {
    EXPECT_FALSE(noise.has_value());
    EXPECT_EQ(enc.last_result, kCodecFailure);
    const auto next = enc.Encode(TestFrame(w, h, 2, PixelFormat::kBgr24BottomUp), 40);
    ASSERT_TRUE(next.has_value());
    EXPECT_TRUE(next->key);
    return;
  }
  ASSERT_TRUE(noise.has_value()) << enc.last_result;
  EXPECT_LE(noise->bytes.size(), c.maxFrameBytes);
  EXPECT_GE(enc.encStats.quant, c.min_quant);
  if (c.outcome == LimitOutcome::kAsCoded) {
    // Too large for every lower limit of the table, so those must code it again.
    EXPECT_GT(noise->bytes.size(), 200000u);
    return;
  }
  EXPECT_TRUE(noise->key);
  EXPECT_EQ(enc.nFramesSinceKey.load(), 1u);
  DecoderSession dec;
  ASSERT_TRUE(dec.Create(w, h));
  EXPECT_TRUE(dec.Decode(noise->bytes));
}

INSTANTIATE_TEST_SUITE_P(Cases, FrameLimits, ::testing::ValuesIn(kFrameLimits),
                         [](const auto& info) { return std::string(info.param.name); });

// Noise this large stays above 298400 bytes even at quantiser 31: the frame is dropped, and
// the next one, predicted from a reference no receiver has, is coded as a key frame.
TEST(EncodeFrame, AFrameThatNeverFitsIsDroppedAndTheNextIsAKeyFrame) {
  constexpr int32_t w = 2048, h = 1152;
  EncoderSession enc;
  ASSERT_TRUE(enc.Create({w, h, 900000, 40, net::kMaxReassemblableFrameBytes}));
  ASSERT_TRUE(enc.Encode(TestFrame(w, h, 0, PixelFormat::kBgr24BottomUp), 40));
  EXPECT_FALSE(enc.Encode(NoiseFrame(w, h, 2), 40).has_value());
  EXPECT_EQ(enc.last_result, kCodecFailure);
  EXPECT_EQ(enc.encFrame.length, 0);
  EXPECT_EQ(enc.nFramesSinceKey.load(), 2u);
  const auto next = enc.Encode(TestFrame(w, h, 2, PixelFormat::kBgr24BottomUp), 40);
  ASSERT_TRUE(next.has_value());
  EXPECT_TRUE(next->key);
  EXPECT_EQ(enc.nFramesSinceKey.load(), 1u);
}

}  // namespace
}  // namespace codec
