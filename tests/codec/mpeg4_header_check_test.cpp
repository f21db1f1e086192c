// The header check in front of the library: a key frame and a P frame of our own encoder,
// each with one header field changed, are refused for that field, and the refusal is a
// decoding failure after which the next key frame decodes; legal variants of the headers and
// the streams of ffmpeg's MPEG-4 encoder still go through.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "codec/limits.h"
#include "codec/mpeg4_header_check.h"
#include "codec/start_codes.h"
#include "codec/testing/test_sequence.h"
#include "net/wire_format.h"
#include "vol_writer.h"

namespace codec {

// Refusals print by name in failure messages.
void PrintTo(HeaderRefusal r, std::ostream* os) {
  *os << HeaderRefusalName(r);
}

namespace {

using test::BitWriter;
using test::Bytes;
using test::Vol;
using test::VolCase;
using testing::DecoderSession;
using testing::EncodedFrame;
using testing::EncoderSession;
using testing::LumaPsnr;
using testing::PixelFormat;
using testing::TestFrame;

constexpr int32_t kW = 352;
constexpr int32_t kH = 288;

// A key frame and the P frames after it, from our encoder as the sender creates it.
const std::vector<EncodedFrame>& OurStream() {
  static const std::vector<EncodedFrame> stream = [] {
    EncoderSession enc;
    EXPECT_TRUE(enc.Create({kW, kH, 284000, 40, net::kMaxReassemblableFrameBytes}));
    std::vector<EncodedFrame> out;
    for (int t = 0; t < 4; ++t) {
      auto f = enc.Encode(TestFrame(kW, kH, t, PixelFormat::kBgr24BottomUp), 40);
      EXPECT_TRUE(f.has_value());
      if (f) out.push_back(std::move(*f));
    }
    return out;
  }();
  return stream;
}

// Where the next start code with this code is, from `from`; npos when none.
size_t FindCode(const Bytes& b, uint8_t code, size_t from = 0) {
  for (auto sc = NextStartCode(b, from); sc; sc = NextStartCode(b, sc->offset + 4))
    if (sc->code == code) return sc->offset;
  return std::string::npos;
}
size_t FindAnyCode(const Bytes& b, size_t from) {
  const auto sc = NextStartCode(b, from);
  return sc ? sc->offset : std::string::npos;
}

// The key frame with its layer header written anew from v.
Bytes KeyFrameWith(const Vol& v) {
  Bytes key = OurStream()[0].bytes;
  const size_t vol = FindCode(key, 0x20);
  const size_t end = FindAnyCode(key, vol + 4);
  EXPECT_NE(vol, std::string::npos);
  EXPECT_NE(end, std::string::npos);
  const Bytes body = test::WriteVolBody(v);
  key.erase(key.begin() + static_cast<long>(vol + 4), key.begin() + static_cast<long>(end));
  key.insert(key.begin() + static_cast<long>(vol + 4), body.begin(), body.end());
  return key;
}

// Overwrites `bits` bits at bit `at` counted from the VOP start code's end.
void SetVopBits(Bytes& frame, size_t at, int bits, uint32_t value) {
  const size_t base = (FindCode(frame, 0xB6) + 4) * 8 + at;
  for (int i = 0; i < bits; ++i) {
    const size_t bit = base + static_cast<size_t>(i);
    const uint8_t mask = static_cast<uint8_t>(0x80u >> (bit % 8));
    if ((value >> (bits - 1 - i)) & 1u) {
      frame[bit / 8] |= mask;
    } else {
      frame[bit / 8] &= static_cast<uint8_t>(~mask);
    }
  }
}

// Bit offsets in a VOP header of our stream (one-second base of 0, 5 bits of increment):
//   type:2 modulo:'0' marker increment:5 marker coded [rounding (P)] dc_thr:3 quant:5
//   [fcode:3 (P)]
constexpr size_t kVopMarker1 = 3, kVopIncrement = 4;
constexpr size_t QuantAt(bool p) {
  return 12 + (p ? 1 : 0) + 3;
}
constexpr size_t kFcodeAt = QuantAt(true) + 5;

TEST(CodecHeaderCheck, OurStreamIsWhatTheTestsRewrite) {
  // The rewriting below starts from our encoder's own header: written back unchanged, it is
  // the same bytes, and the VOP fields sit where the offsets say.
  const Bytes& key = OurStream()[0].bytes;
  ASSERT_TRUE(OurStream()[0].key);
  EXPECT_EQ(KeyFrameWith(Vol{}), key);
  for (size_t f = 1; f < OurStream().size(); ++f) {
    Bytes p = OurStream()[f].bytes;
    ASSERT_FALSE(OurStream()[f].key);
    const Bytes before = p;
    SetVopBits(p, 0, 2, 1);            // P
    SetVopBits(p, kVopMarker1, 1, 1);  // the markers
    SetVopBits(p, kVopIncrement + 5, 2, 3);
    EXPECT_EQ(p, before) << "frame " << f;
  }
  Mpeg4HeaderCheck check(kW, kH);
  for (const auto& f : OurStream()) EXPECT_EQ(check.Check(f.bytes), HeaderRefusal::kNone);
}

class CodecLayerHeader : public ::testing::TestWithParam<VolCase> {};

TEST_P(CodecLayerHeader, InAKeyFrameIsRefusedForItsField) {
  const VolCase& c = GetParam();
  Vol v;
  c.change(v);
  const Bytes key = KeyFrameWith(v);
  // A check of the layer's own size: the picture size is a refusal of its own (below).
  Mpeg4HeaderCheck check(static_cast<int32_t>(v.width), static_cast<int32_t>(v.height));
  EXPECT_EQ(check.Check(key), c.refusal);
  // A refused layer is not remembered: the P frame after it has none to be read with.
  if (c.refusal != HeaderRefusal::kNone) {
    EXPECT_FALSE(check.layer().has_value());
    EXPECT_EQ(check.Check(OurStream()[1].bytes), HeaderRefusal::kNoLayer);
  } else {
    ASSERT_TRUE(check.layer().has_value());
    EXPECT_EQ(check.layer()->timeResolution, v.resolution);
  }
}

INSTANTIATE_TEST_SUITE_P(Fields, CodecLayerHeader, ::testing::ValuesIn(test::VolCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// A layer of another size than the check's is refused and not remembered, wherever it stands
// in the frame; one of the check's own size is let through.
TEST(CodecHeaderCheck, RefusesALayerOfAnotherPictureSize) {
  struct Case {
    const char* name;
    int32_t width, height;  // the check's
    Bytes frame;
    HeaderRefusal refusal;
  };
  const Bytes& key = OurStream()[0].bytes;
  const Bytes qcifKey = KeyFrameWith({.width = 176, .height = 144});
  const size_t vop = FindCode(key, kVopCode);
  // Our key frame's headers with a second, QCIF, layer header in front of its VOP.
  const Bytes twoSizes = test::Concat({Bytes(key.begin(), key.begin() + static_cast<long>(vop)),
                                       test::WriteVol({.width = 176, .height = 144}),
                                       Bytes(key.begin() + static_cast<long>(vop), key.end())});
  const Case cases[] = {
      {"CIF at a CIF check", kW, kH, key, HeaderRefusal::kNone},
      {"CIF at a QCIF check", 176, 144, key, HeaderRefusal::kPictureSize},
      {"CIF at a 4CIF check", 704, 576, key, HeaderRefusal::kPictureSize},
      {"CIF at a check one pixel narrower", kW - 1, kH, key, HeaderRefusal::kPictureSize},
      {"QCIF at a QCIF check", 176, 144, qcifKey, HeaderRefusal::kNone},
      {"QCIF at a CIF check", kW, kH, qcifKey, HeaderRefusal::kPictureSize},
      {"CIF then QCIF at a CIF check", kW, kH, twoSizes, HeaderRefusal::kPictureSize},
      {"CIF then QCIF at a QCIF check", 176, 144, twoSizes, HeaderRefusal::kPictureSize},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Mpeg4HeaderCheck check(c.width, c.height);
    EXPECT_EQ(check.Check(c.frame), c.refusal);
    EXPECT_EQ(check.layer().has_value(), c.refusal == HeaderRefusal::kNone);
  }
  // After a refused size the check still reads its own stream.
  Mpeg4HeaderCheck check(kW, kH);
  ASSERT_EQ(check.Check(qcifKey), HeaderRefusal::kPictureSize);
  EXPECT_EQ(check.Check(OurStream()[1].bytes), HeaderRefusal::kNoLayer);
  ASSERT_EQ(check.Check(key), HeaderRefusal::kNone);
  EXPECT_EQ(check.Check(OurStream()[1].bytes), HeaderRefusal::kNone);
}

struct PictureCase {
  const char* name;
  bool key;  // the key frame's VOP, else the first P frame's
  size_t at;
  int bits;
  uint32_t value;
  HeaderRefusal refusal;
};

// clang-format off
const PictureCase kPictureCases[] = {
    {"PFcodeZero",          false, kFcodeAt,          3, 0,  HeaderRefusal::kFcode},
    {"PFcodeSeven",         false, kFcodeAt,          3, 7,  HeaderRefusal::kNone},
    {"PQuantiserZero",      false, QuantAt(true),     5, 0,  HeaderRefusal::kQuantiser},
    {"IQuantiserZero",      true,  QuantAt(false),    5, 0,  HeaderRefusal::kQuantiser},
    {"IQuantiserThirtyOne", true,  QuantAt(false),    5, 31, HeaderRefusal::kNone},
    {"PBecomesB",           false, 0,                 2, 2,  HeaderRefusal::kCodingType},
    {"PBecomesS",           false, 0,                 2, 3,  HeaderRefusal::kCodingType},
    {"IBecomesS",           true,  0,                 2, 3,  HeaderRefusal::kCodingType},
    {"PMarkerMissing",      false, kVopMarker1,       1, 0,  HeaderRefusal::kMarker},
    {"PIncrementTooLarge",  false, kVopIncrement,     5, 25, HeaderRefusal::kTimeIncrement},
    {"IIncrementLargest",   true,  kVopIncrement,     5, 24, HeaderRefusal::kNone},
};
// clang-format on

void PrintTo(const PictureCase& c, std::ostream* os) {
  *os << c.name;
}

class CodecPictureHeader : public ::testing::TestWithParam<PictureCase> {};

TEST_P(CodecPictureHeader, IsRefusedForItsField) {
  const PictureCase& c = GetParam();
  Bytes frame = OurStream()[c.key ? 0 : 1].bytes;
  SetVopBits(frame, c.at, c.bits, c.value);
  Mpeg4HeaderCheck check(kW, kH);
  if (!c.key) {
    ASSERT_EQ(check.Check(OurStream()[0].bytes), HeaderRefusal::kNone);
  }
  EXPECT_EQ(check.Check(frame), c.refusal);
  // A refused picture changes nothing: the stream goes on where it was.
  if (!c.key) {
    EXPECT_EQ(check.Check(OurStream()[2].bytes), HeaderRefusal::kNone);
  }
}

INSTANTIATE_TEST_SUITE_P(Fields, CodecPictureHeader, ::testing::ValuesIn(kPictureCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(CodecHeaderCheck, RefusesAPictureBeforeAnyLayerAndHeadersCutShort) {
  Mpeg4HeaderCheck fresh(kW, kH);
  EXPECT_EQ(fresh.Check(OurStream()[1].bytes), HeaderRefusal::kNoLayer);
  // Every cut inside the layer header or the VOP header up to its fcode.
  const Bytes& key = OurStream()[0].bytes;
  const size_t vol = FindCode(key, 0x20);
  const size_t volEnd = FindAnyCode(key, vol + 4);
  for (size_t n = vol + 4; n < volEnd; ++n) {
    Mpeg4HeaderCheck check(kW, kH);
    EXPECT_EQ(check.Check(std::span(key).first(n)), HeaderRefusal::kTruncated) << n;
  }
  const Bytes& p = OurStream()[1].bytes;
  for (size_t n = 4; n < 4 + (kFcodeAt + 3 + 7) / 8; ++n) {
    Mpeg4HeaderCheck check(kW, kH);
    ASSERT_EQ(check.Check(key), HeaderRefusal::kNone);
    EXPECT_EQ(check.Check(std::span(p).first(n)), HeaderRefusal::kTruncated) << n;
  }
}

TEST(CodecHeaderCheck, RefusesMoreSecondsBetweenPicturesThanALiveStreamHas) {
  Mpeg4HeaderCheck check(kW, kH);
  ASSERT_EQ(check.Check(OurStream()[0].bytes), HeaderRefusal::kNone);
  for (const int seconds : {1, 1024, 1025}) {
    BitWriter w;
    w.Put(1, 2);  // P
    for (int i = 0; i < seconds; ++i) w.Put(1, 1);
    w.Put(0, 1);
    w.Put(1, 1);
    w.Put(3, 5);  // increment
    w.Put(1, 1);
    w.Put(1, 1);  // coded
    w.Put(0, 1);  // rounding
    w.Put(0, 3);
    w.Put(8, 5);  // quant
    w.Put(1, 3);  // fcode
    Bytes frame = {0, 0, 1, 0xB6};
    const Bytes body = w.Stuffed();
    frame.insert(frame.end(), body.begin(), body.end());
    EXPECT_EQ(check.Check(frame), seconds <= 1024 ? HeaderRefusal::kNone : HeaderRefusal::kTimeBase)
        << seconds;
  }
}

// Datagrams of 800 payload bytes doubled or out of order put a frame's bytes out of place.
Bytes Chunked(const Bytes& frame, const std::vector<size_t>& order) {
  Bytes out;
  for (const size_t k : order) {
    const size_t from = k * 800, to = std::min(frame.size(), from + 800);
    out.insert(out.end(), frame.begin() + static_cast<long>(from),
               frame.begin() + static_cast<long>(to));
  }
  return out;
}

TEST(CodecHeaderCheck, RefusesAFrameThatDoesNotStartTheStreamOrHoldsTwoPictures) {
  const Bytes& key = OurStream()[0].bytes;
  ASSERT_GT(key.size(), 2400u);
  Mpeg4HeaderCheck check(kW, kH);
  // Its second datagram came first.
  EXPECT_EQ(check.Check(Chunked(key, {1, 0, 2, 3, 4})), HeaderRefusal::kNoStartCode);
  // Its first datagram came twice: a second set of stream headers behind the picture.
  EXPECT_EQ(check.Check(Chunked(key, {0, 0, 2, 3, 4})), HeaderRefusal::kPictures);
  EXPECT_EQ(check.Check(Bytes{}), HeaderRefusal::kNoStartCode);
  EXPECT_EQ(check.Check(key), HeaderRefusal::kNone);
  // A P frame doubled into one frame: two VOPs.
  Bytes twice = OurStream()[1].bytes;
  twice.insert(twice.end(), OurStream()[1].bytes.begin(), OurStream()[1].bytes.end());
  EXPECT_EQ(check.Check(twice), HeaderRefusal::kPictures);
  EXPECT_EQ(check.Check(OurStream()[1].bytes), HeaderRefusal::kNone);
}

// Two middle datagrams swapped leave every header in place; the picture decoded from them
// does not end where the frame does, and that is a decoding failure too.
TEST(CodecHeaderCheck, APictureThatDoesNotEndWithItsFrameFailsToDecode) {
  const Bytes& key = OurStream()[0].bytes;
  const Bytes swapped = Chunked(key, {0, 2, 1, 3, 4});
  ASSERT_EQ(swapped.size(), key.size());
  Mpeg4HeaderCheck check(kW, kH);
  ASSERT_EQ(check.Check(swapped), HeaderRefusal::kNone);
  DecoderSession dec;
  ASSERT_TRUE(dec.Create(kW, kH));
  EXPECT_FALSE(dec.Decode(swapped));
  EXPECT_EQ(dec.last_result, kCodecFailure);
  ASSERT_TRUE(dec.Decode(key));
  EXPECT_GE(dec.decFrame.length, static_cast<int32_t>(key.size()) - 2);
  for (size_t f = 1; f < OurStream().size(); ++f) EXPECT_TRUE(dec.Decode(OurStream()[f].bytes));
}

// A refusal is a decoding failure with nothing written, and the next key frame decodes.
TEST(CodecHeaderCheck, ARefusedFrameFailsToDecodeAndTheNextKeyFrameDecodes) {
  struct Case {
    const char* name;
    std::function<Bytes()> frame;
  };
  const Case cases[] = {
      {"P frame with fcode 0",
       [] {
         Bytes p = OurStream()[1].bytes;
         SetVopBits(p, kFcodeAt, 3, 0);
         return p;
       }},
      {"key frame with global motion",
       [] {
         Vol v;
         v.identifier = true, v.verid = 2, v.sprite = 2;
         return KeyFrameWith(v);
       }},
  };
  const Bytes picture0(TestFrame(kW, kH, 0, PixelFormat::kBgr24BottomUp));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DecoderSession dec;
    ASSERT_TRUE(dec.Create(kW, kH));
    ASSERT_TRUE(dec.Decode(OurStream()[0].bytes));
    const Bytes before(dec.image.begin(), dec.image.end());
    EXPECT_FALSE(dec.Decode(c.frame()));
    EXPECT_EQ(dec.last_result, kCodecFailure);
    EXPECT_TRUE(std::equal(before.begin(), before.end(), dec.image.begin()));
    ASSERT_TRUE(dec.Decode(OurStream()[0].bytes));
    EXPECT_GT(LumaPsnr(std::span<const uint8_t>(dec.image), picture0), 30.0);
  }
  // A fresh decoder given a P frame has no layer for it: refused, not decoded from nothing.
  DecoderSession fresh;
  ASSERT_TRUE(fresh.Create(kW, kH));
  EXPECT_FALSE(fresh.Decode(OurStream()[1].bytes));
  ASSERT_TRUE(fresh.Decode(OurStream()[0].bytes));
}

// ffmpeg's MPEG-4 encoder, as a peer might run it: every frame of its stream passes the
// check and decodes to what ffmpeg itself decodes.
bool HaveFfmpeg() {
  return std::system("ffmpeg -version >/dev/null 2>&1") == 0;
}

Bytes ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The stream cut into frames: each ends where the headers of the next picture begin.
std::vector<Bytes> Frames(const Bytes& stream) {
  std::vector<Bytes> frames;
  size_t start = 0;
  bool picture = false;
  for (size_t i = 0; i + 3 < stream.size(); ++i) {
    if (stream[i] != 0 || stream[i + 1] != 0 || stream[i + 2] != 1) continue;
    const uint8_t code = stream[i + 3];
    const bool begins = code == 0xB0 || code == 0xB5 || code <= 0x2F || code == 0xB3 ||
                        code == 0xB6 || code == 0xB2;
    if (picture && begins) {
      frames.emplace_back(stream.begin() + static_cast<long>(start),
                          stream.begin() + static_cast<long>(i));
      start = i;
      picture = false;
    }
    if (code == 0xB6) picture = true;
  }
  frames.emplace_back(stream.begin() + static_cast<long>(start), stream.end());
  return frames;
}

class CodecFfmpegStream : public ::testing::TestWithParam<const char*> {};

TEST_P(CodecFfmpegStream, PassesTheCheckAndDecodes) {
  if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
  const std::string base = ::testing::TempDir() + "velmora_header_check_" +
                           std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
                           std::to_string(getpid());
  const std::string m4v = base + ".m4v", bgr = base + ".bgr";
  const std::string encode = std::string("ffmpeg -v error -y -f lavfi -i testsrc=size=") +
                             std::to_string(kW) + "x" + std::to_string(kH) +
                             ":rate=10 -frames:v 12 -c:v mpeg4 -g 5 " + GetParam() + " -f m4v '" +
                             m4v + "'";
  ASSERT_EQ(std::system(encode.c_str()), 0) << encode;
  const std::string decode = "ffmpeg -v error -y -f m4v -i '" + m4v +
                             "' -f rawvideo -pix_fmt bgr24 -vf vflip '" + bgr + "'";
  ASSERT_EQ(std::system(decode.c_str()), 0) << decode;
  const auto frames = Frames(ReadFile(m4v));
  const Bytes theirs = ReadFile(bgr);
  std::remove(m4v.c_str());
  std::remove(bgr.c_str());
  const size_t picture = PictureBytes24(kW, kH);
  ASSERT_EQ(frames.size(), 12u);
  ASSERT_EQ(theirs.size(), 12 * picture);

  Mpeg4HeaderCheck check(kW, kH);
  DecoderSession ours;
  ASSERT_TRUE(ours.Create(kW, kH));
  for (size_t t = 0; t < frames.size(); ++t) {
    EXPECT_EQ(check.Check(frames[t]), HeaderRefusal::kNone) << "frame " << t;
    ASSERT_TRUE(ours.Decode(frames[t])) << "frame " << t;
    const std::span<const uint8_t> want(theirs.data() + t * picture, picture);
    EXPECT_GT(LumaPsnr(std::span<const uint8_t>(ours.image), want), 40.0) << "frame " << t;
  }
}

INSTANTIATE_TEST_SUITE_P(Options, CodecFfmpegStream,
                         ::testing::Values("", "-q:v 2", "-mpeg_quant 1", "-flags +mv4+aic",
                                           "-flags +qpel", "-flags +ildct"));

}  // namespace
}  // namespace codec
