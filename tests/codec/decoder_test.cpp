// Decoder creation and the per-frame contract against the real xvidcore: fixed picture
// sizes, a stream of another size refused with nothing written, and the read-ahead space.
#include <gtest/gtest.h>

#include <ostream>

#include <algorithm>
#include <string>
#include <vector>

#include "codec/decoder.h"
#include "codec/limits.h"
#include "codec/planar_picture.h"
#include "codec/testing/test_sequence.h"
#include "net/wire_format.h"

namespace codec {
namespace {

using testing::DecoderSession;
using testing::EncodedFrame;
using testing::EncoderSession;
using testing::GuardedBuffer;
using testing::LumaPsnr;
using testing::PixelFormat;
using testing::TestFrame;

// Frames sit in a buffer of a receiver's reassembly size.
constexpr size_t kReassemblyBufBytes = net::kBufferSize;

// A short CIF stream: a key frame, then P frames.
std::vector<EncodedFrame> Stream(int32_t w, int32_t h, int frames) {
  EncoderSession enc;
  EXPECT_TRUE(enc.Create({w, h, 284000, 40, net::kMaxReassemblableFrameBytes}));
  std::vector<EncodedFrame> out;
  for (int t = 0; t < frames; ++t) {
    auto f = enc.Encode(TestFrame(w, h, t, PixelFormat::kBgr24BottomUp), 40);
    EXPECT_TRUE(f.has_value());
    if (f) out.push_back(std::move(*f));
  }
  return out;
}

struct CreateCase {
  int32_t width;
  int32_t height;
  bool accepted;
};

void PrintTo(const CreateCase& c, std::ostream* os) {
  *os << c.width << "x" << c.height;
}

// clang-format off
const CreateCase kCreates[] = {
    {176, 144, true}, {352, 288, true}, {704, 576, true}, {1408, 1152, true},
    {0, 0, false},      // would let the library resize itself past the picture buffer
    {352, 0, false}, {-176, 144, false}, {4097, 4097, false},
};
// clang-format on

class CreateDecoderSizes : public ::testing::TestWithParam<CreateCase> {};

TEST_P(CreateDecoderSizes, FixedPositiveSizesOnly) {
  const CreateCase& c = GetParam();
  DecoderCreateRecord record{};
  CodecResult result = kCodecOk;
  EXPECT_EQ(CreateDecoder(record, c.width, c.height, &result), c.accepted);
  EXPECT_EQ(record.width, c.width);
  EXPECT_EQ(record.height, c.height);
  EXPECT_EQ(record.handle != nullptr, c.accepted);
  EXPECT_EQ(result, c.accepted ? kCodecOk : kCodecBadArgument);
  DestroyDecoder(record);
  EXPECT_EQ(record.handle, nullptr);
}

INSTANTIATE_TEST_SUITE_P(Sizes, CreateDecoderSizes, ::testing::ValuesIn(kCreates));

TEST(CreateDecoder, WhileOneExistsWritesTheSizeButKeepsTheDecoder) {
  DecoderCreateRecord record{};
  ASSERT_TRUE(CreateDecoder(record, 352, 288));
  void* const handle = record.handle;
  ASSERT_TRUE(CreateDecoder(record, 176, 144));
  EXPECT_EQ(record.handle, handle);
  EXPECT_EQ(record.width, 176);
  // The decoder is still a CIF decoder: a QCIF picture size is refused, CIF decodes.
  const auto stream = Stream(352, 288, 1);
  std::vector<uint8_t> buf(kReassemblyBufBytes), image(PictureBytes24(352, 288));
  std::copy(stream[0].bytes.begin(), stream[0].bytes.end(), buf.begin());
  DecodeFrameRecord frame{};
  const auto n = static_cast<int32_t>(stream[0].bytes.size());
  EXPECT_FALSE(DecodeFrame(record, frame, buf, n, image, 176, 144));
  EXPECT_TRUE(DecodeFrame(record, frame, buf, n, image, 352, 288));
  DestroyDecoder(record);
}

TEST(DecodeFrame, FillsTheRecord) {
  const auto stream = Stream(176, 144, 1);
  DecoderSession dec;
  ASSERT_TRUE(dec.Create(176, 144));
  ASSERT_TRUE(dec.Decode(stream[0].bytes));
  EXPECT_EQ(dec.decFrame.general, 0);
  EXPECT_EQ(dec.decFrame.bitstream, dec.frame_buf.data());
  EXPECT_EQ(dec.decFrame.image, dec.image.data());
  EXPECT_EQ(dec.decFrame.stride, 176);
  EXPECT_EQ(dec.decFrame.colorspace, kColorspaceDecodeBgr24);
  EXPECT_GT(dec.decFrame.length, 0);
}

// A CIF sender and a QCIF receiver: key frames fail with -1 and the picture buffer, sized
// for QCIF, is left as it was (the AddressSanitizer build catches any write past it).
TEST(DecodeFrame, AStreamOfAnotherSizeFailsAndWritesNothing) {
  const auto stream = Stream(352, 288, 6);
  DecoderSession dec;
  ASSERT_TRUE(dec.Create(176, 144));
  std::fill(dec.image.begin(), dec.image.end(), 0x3C);
  for (const EncodedFrame& f : stream) {
    if (!f.key) continue;
    const DecodeResult r = dec.Decode(f.bytes);
    EXPECT_FALSE(r);
    EXPECT_EQ(r.outcome, DecodeOutcome::kOtherSize);
    EXPECT_EQ(r.refusal, HeaderRefusal::kPictureSize);
    EXPECT_EQ(dec.last_result, kCodecFailure);
  }
  EXPECT_TRUE(std::all_of(dec.image.begin(), dec.image.end(), [](uint8_t b) { return b == 0x3C; }));
  // The decoder is unharmed: a QCIF stream decodes afterwards.
  const auto qcif = Stream(176, 144, 2);
  for (size_t t = 0; t < qcif.size(); ++t) {
    ASSERT_TRUE(dec.Decode(qcif[t].bytes)) << t;
    EXPECT_GT(
        LumaPsnr(dec.image, TestFrame(176, 144, static_cast<int>(t), PixelFormat::kBgr24BottomUp)),
        30.0);
  }
}

class DecodeArguments : public ::testing::Test {
 protected:
  void SetUp() override {
    stream_ = Stream(176, 144, 1);
    ASSERT_TRUE(CreateDecoder(create_, 176, 144));
    std::copy(stream_[0].bytes.begin(), stream_[0].bytes.end(), buf_.begin());
    n_ = static_cast<int32_t>(stream_[0].bytes.size());
  }
  void TearDown() override { DestroyDecoder(create_); }

  bool Decode(std::span<const uint8_t> buf, int32_t n, std::span<uint8_t> image, int32_t w = 176,
              int32_t h = 144) {
    const DecodeResult r = DecodeFrame(create_, frame_, buf, n, image, w, h);
    result_ = r.code;
    outcome_ = r.outcome;
    return static_cast<bool>(r);
  }

  std::vector<EncodedFrame> stream_;
  DecoderCreateRecord create_{};
  DecodeFrameRecord frame_{};
  std::vector<uint8_t> buf_ = std::vector<uint8_t>(kReassemblyBufBytes);
  std::vector<uint8_t> image_ = std::vector<uint8_t>(PictureBytes24(176, 144), 0x77);
  int32_t n_ = 0;
  CodecResult result_ = kCodecOk;
  DecodeOutcome outcome_ = DecodeOutcome::kDecoded;
};

// The frame sits right before a guard page with just the read-ahead behind it: the library
// must neither read beyond those 16 bytes nor write beyond the picture.
TEST_F(DecodeArguments, ExactlySixteenBytesOfReadAheadAreEnough) {
  for (const EncodedFrame& f : Stream(176, 144, 4)) {
    GuardedBuffer tight(f.bytes.size() + kDecoderReadAheadBytes);
    std::copy(f.bytes.begin(), f.bytes.end(), tight.begin());
    GuardedBuffer image(PictureBytes24(176, 144));
    EXPECT_TRUE(Decode(tight, static_cast<int32_t>(f.bytes.size()), image));
  }
}

struct BadArgument {
  const char* name;
  size_t buffer_cut;      // bytes of read-ahead left behind the frame (SIZE_MAX: all)
  size_t dirty_byte;      // offset behind the frame set to non-zero (SIZE_MAX: none)
  int32_t length;         // frame length handed in (kFrame: the real one)
  size_t image_bytes;     // size of the picture buffer
  int32_t width, height;  // video-out size at decoding
};

void PrintTo(const BadArgument& c, std::ostream* os) {
  *os << c.name;
}

constexpr size_t kAll = SIZE_MAX;
constexpr int32_t kFrame = -1;
const size_t kImage = PictureBytes24(176, 144);

const BadArgument kBadArguments[] = {
    {"ReadAheadFifteen", 15, kAll, kFrame, kImage, 176, 144},
    {"ReadAheadNone", 0, kAll, kFrame, kImage, 176, 144},
    {"ReadAheadNotZero", kAll, 15, kFrame, kImage, 176, 144},
    {"LengthZero", kAll, kAll, 0, kImage, 176, 144},
    {"LengthNegative", kAll, kAll, -5, kImage, 176, 144},
    {"LengthIntoTheReadAhead", kAll, kAll, static_cast<int32_t>(kReassemblyBufBytes) - 15, kImage,
     176, 144},
    {"LengthPastTheBuffer", kAll, kAll, 400000, kImage, 176, 144},
    {"PictureBufferShort", kAll, kAll, kFrame, kImage - 1, 176, 144},
    {"VideoOutSizeChanged", kAll, kAll, kFrame, kImage * 4, 352, 288},
};

class DecodeBadArguments : public DecodeArguments,
                           public ::testing::WithParamInterface<BadArgument> {};

TEST_P(DecodeBadArguments, FailWithoutWriting) {
  const BadArgument& c = GetParam();
  std::vector<uint8_t> buf = buf_;
  if (c.buffer_cut != kAll) buf.resize(n_ + c.buffer_cut);
  if (c.dirty_byte != kAll) buf[n_ + c.dirty_byte] = 1;
  std::vector<uint8_t> image(c.image_bytes, 0x77);
  const int32_t n = c.length == kFrame ? n_ : c.length;
  EXPECT_FALSE(Decode(buf, n, image, c.width, c.height));
  EXPECT_EQ(result_, kCodecBadArgument);
  EXPECT_EQ(outcome_, DecodeOutcome::kUndecodable);
  EXPECT_TRUE(std::all_of(image.begin(), image.end(), [](uint8_t b) { return b == 0x77; }));
}

INSTANTIATE_TEST_SUITE_P(Cases, DecodeBadArguments, ::testing::ValuesIn(kBadArguments),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(DecodeFrame, WithoutADecoderFails) {
  DecoderCreateRecord create{};
  DecodeFrameRecord frame{};
  std::vector<uint8_t> buf(kReassemblyBufBytes), image(PictureBytes24(176, 144));
  const DecodeResult r = DecodeFrame(create, frame, buf, 100, image, 176, 144);
  EXPECT_FALSE(r);
  EXPECT_EQ(r.code, kCodecFailure);
  EXPECT_EQ(r.outcome, DecodeOutcome::kUndecodable);
  EXPECT_FALSE(DecodedPlanes(create).has_value());
}

// Datagrams of 800 payload bytes put back in another order.
std::vector<uint8_t> Chunked(const std::vector<uint8_t>& frame, const std::vector<size_t>& order) {
  std::vector<uint8_t> out;
  for (const size_t k : order) {
    const size_t from = k * 800, to = std::min(frame.size(), from + 800);
    out.insert(out.end(), frame.begin() + static_cast<long>(from),
               frame.begin() + static_cast<long>(to));
  }
  return out;
}

// Each frame a CIF decoder is handed, in this order, and what became of it.
TEST(DecodeFrame, SaysWhyAFrameWasNotDrawn) {
  const auto cif = Stream(352, 288, 2);
  const auto qcif = Stream(176, 144, 1);
  ASSERT_GT(cif[0].bytes.size(), 2400u);
  struct Step {
    const char* name;
    std::vector<uint8_t> frame;
    DecodeOutcome outcome;
    HeaderRefusal refusal;
  };
  const Step steps[] = {
      {"a P frame before any key frame", cif[1].bytes, DecodeOutcome::kUndecodable,
       HeaderRefusal::kNoLayer},
      {"bytes that are no MPEG-4", std::vector<uint8_t>(900, 0x47), DecodeOutcome::kUndecodable,
       HeaderRefusal::kNoStartCode},
      {"a QCIF key frame", qcif[0].bytes, DecodeOutcome::kOtherSize, HeaderRefusal::kPictureSize},
      {"the CIF key frame", cif[0].bytes, DecodeOutcome::kDecoded, HeaderRefusal::kNone},
      {"the key frame with two datagrams swapped", Chunked(cif[0].bytes, {0, 2, 1, 3, 4}),
       DecodeOutcome::kUndecodable, HeaderRefusal::kNone},
      {"the key frame with its first datagram doubled", Chunked(cif[0].bytes, {0, 0, 2, 3, 4}),
       DecodeOutcome::kUndecodable, HeaderRefusal::kPictures},
      {"the P frame", cif[1].bytes, DecodeOutcome::kDecoded, HeaderRefusal::kNone},
  };
  DecoderSession dec;
  ASSERT_TRUE(dec.Create(352, 288));
  for (const Step& step : steps) {
    const DecodeResult r = dec.Decode(step.frame);
    EXPECT_EQ(r.outcome, step.outcome) << step.name << ": " << DecodeOutcomeName(r.outcome)
                                       << ", not " << DecodeOutcomeName(step.outcome);
    EXPECT_EQ(r.refusal, step.refusal) << step.name << ": " << HeaderRefusalName(r.refusal);
    EXPECT_EQ(r.code, r ? kCodecOk : kCodecFailure) << step.name;
  }
}

TEST(DecodeFrame, OutcomesHaveNamesAUserReads) {
  EXPECT_STREQ(DecodeOutcomeName(DecodeOutcome::kDecoded), "decoded");
  EXPECT_STREQ(DecodeOutcomeName(DecodeOutcome::kOtherSize), "of another size");
  EXPECT_STREQ(DecodeOutcomeName(DecodeOutcome::kUndecodable), "undecodable");
}

// The decoder's planes hold the last picture decoded, in the shape the view says; a frame
// that fails, even one the library had begun to write out, leaves them as they were.
TEST(DecodedPlanes, HoldTheLastPictureThroughAFailedDecode) {
  const auto cif = Stream(352, 288, 2);
  DecoderSession dec;
  ASSERT_TRUE(dec.Create(352, 288));
  EXPECT_FALSE(DecodedPlanes(dec.decCreate).has_value()) << "a picture before any decode";
  ASSERT_TRUE(dec.DecodePlanes(cif[0].bytes));
  const std::optional<PlanarPicture> first = DecodedPlanes(dec.decCreate);
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(first->width, 352);
  EXPECT_EQ(first->height, 288);
  EXPECT_EQ(first->strideY, 352);
  EXPECT_EQ(first->strideU, 176);
  EXPECT_EQ(first->strideV, 176);
  EXPECT_EQ(first->y.size(), 352u * 288);
  EXPECT_EQ(first->u.size(), 176u * 144);
  EXPECT_EQ(first->v.size(), 176u * 144);
  EXPECT_TRUE(IsWholePicture(*first));
  const std::vector<uint8_t> y(first->y.begin(), first->y.end());
  const std::vector<uint8_t> v(first->v.begin(), first->v.end());
  // The library decodes this one to its picture and only then is it found not to end there.
  for (const auto& bad : {Chunked(cif[0].bytes, {0, 2, 1, 3, 4}), std::vector<uint8_t>(900, 0)}) {
    EXPECT_FALSE(dec.DecodePlanes(bad));
    const std::optional<PlanarPicture> after = DecodedPlanes(dec.decCreate);
    ASSERT_TRUE(after.has_value());
    EXPECT_TRUE(std::equal(y.begin(), y.end(), after->y.begin(), after->y.end()));
    EXPECT_TRUE(std::equal(v.begin(), v.end(), after->v.begin(), after->v.end()));
  }
  ASSERT_TRUE(dec.DecodePlanes(cif[1].bytes));
  const std::optional<PlanarPicture> second = DecodedPlanes(dec.decCreate);
  ASSERT_TRUE(second.has_value());
  EXPECT_FALSE(std::equal(y.begin(), y.end(), second->y.begin(), second->y.end()))
      << "the next picture did not replace the last";
  dec.Destroy();
  EXPECT_FALSE(DecodedPlanes(dec.decCreate).has_value());
}

// A P frame with nothing before it decodes to something (garbage, which is why the receiver
// waits for a key frame after a loss), and a key frame afterwards decodes cleanly.
TEST(DecodeFrame, JoiningAtAPFrameRecoversAtTheNextKeyFrame) {
  const auto stream = Stream(176, 144, 3);
  DecoderSession dec;
  ASSERT_TRUE(dec.Create(176, 144));
  (void)dec.Decode(stream[2].bytes);
  ASSERT_TRUE(dec.Decode(stream[0].bytes));
  EXPECT_GT(LumaPsnr(dec.image, TestFrame(176, 144, 0, PixelFormat::kBgr24BottomUp)), 30.0);
}

}  // namespace
}  // namespace codec
