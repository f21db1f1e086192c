// The one MPEG-4 header reader: start codes found in annotated byte strings, and
// video-object-layer headers built bit by bit read to their size or refused for their field.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <ostream>
#include <vector>

#include "codec/start_codes.h"
#include "codec/vol_header.h"
#include "vol_writer.h"

namespace codec {

// gtest finds a PrintTo through the namespace of the printed type, so this one stands in codec and
// not in the unnamed namespace below. A failed comparison of two refusals then names them.
void PrintTo(HeaderRefusal r, std::ostream* os) {
  *os << HeaderRefusalName(r);
}

namespace {

using test::Bytes;
using test::Concat;
using test::Vol;
using test::VolCase;
using test::WriteVol;

// A case with no offset expects nothing to be found, and its code is then not compared. Offsets
// count from the start of the bytes, not from `from`, and `from` may lie beyond the end.
struct ScanCase {
  const char* name;
  Bytes bytes;
  size_t from;
  std::optional<size_t> offset;  // of the start code found
  uint8_t code;
};

// Without this overload gtest would dump the raw bytes of the parameter instead of its name.
void PrintTo(const ScanCase& c, std::ostream* os) {
  *os << c.name;
}

// clang-format off
const ScanCase kScans[] = {
    {"Empty",               {},                                 0, std::nullopt, 0},
    {"PrefixWithoutCode",   {0x00, 0x00, 0x01},                 0, std::nullopt, 0},
    {"VopAtTheStart",       {0x00, 0x00, 0x01, 0xB6},           0, 0,            0xB6},
    {"BehindAByte",         {0x12, 0x00, 0x00, 0x01, 0x20},     0, 1,            0x20},
    {"BehindThreeZeros",    {0x00, 0x00, 0x00, 0x01, 0xB5},     0, 1,            0xB5},
    {"OneZeroOnly",         {0x12, 0x00, 0x01, 0xB6, 0x00},     0, std::nullopt, 0},
    {"OnesWithoutPrefix",   {0x01, 0x01, 0x00, 0x01, 0x01},     0, std::nullopt, 0},
    {"CodeCutOff",          {0x12, 0x34, 0x00, 0x00, 0x01},     0, std::nullopt, 0},
    {"SearchedFromPastIt",  {0x00, 0x00, 0x01, 0xB6, 0x00},     1, std::nullopt, 0},
    {"TheSecondOfTwo",      {0x00, 0x00, 0x01, 0x00,            // video object
                             0x00, 0x00, 0x01, 0x20},           4, 4,            0x20},
    {"FromBeyondTheEnd",    {0x00, 0x00, 0x01, 0xB6},           9, std::nullopt, 0},
};
// clang-format on

class CodecStartCodeScan : public ::testing::TestWithParam<ScanCase> {};

// In BehindThreeZeros the prefix is the last two zeros and the 0x01, so the offset is 1 and not 0.
// In SearchedFromPastIt the search starts one byte into the only prefix, and what is left of it no
// longer counts as a start code.
TEST_P(CodecStartCodeScan, FindsTheFirstFromWhereItIsAsked) {
  const ScanCase& c = GetParam();
  const std::optional<StartCode> found = NextStartCode(c.bytes, c.from);
  // This has to be an ASSERT ahead of the dereference below: once both sides agree, c.offset holds
  // a value whenever something was found.
  ASSERT_EQ(found.has_value(), c.offset.has_value());
  if (!found) return;
  EXPECT_EQ(found->offset, *c.offset);
  EXPECT_EQ(found->code, c.code);
}

// The name becomes part of the test's name, so within a table it must be unique and free of spaces
// and dashes.
INSTANTIATE_TEST_SUITE_P(Strings, CodecStartCodeScan, ::testing::ValuesIn(kScans),
                         [](const auto& info) { return std::string(info.param.name); });

// The two answers are independent. A video object code alone starts the stream headers without a
// layer (VideoObjectFirst), and a layer behind a stray byte is held without the frame starting
// with headers (LayerBehindData).
struct HeadersCase {
  const char* name;
  Bytes frame;
  bool holdsVol;
  bool startsWithHeaders;
};

void PrintTo(const HeadersCase& c, std::ostream* os) {
  *os << c.name;
}

// clang-format off
const HeadersCase kHeaders[] = {
    {"KeyFrame",           {0x00, 0x00, 0x01, 0xB0, 0x01,       // visual object sequence
                            0x00, 0x00, 0x01, 0xB5, 0x09,       // visual object
                            0x00, 0x00, 0x01, 0x00,             // video object
                            0x00, 0x00, 0x01, 0x20, 0x08,       // video object layer
                            0x00, 0x00, 0x01, 0xB6, 0x10},      // VOP
                           true,  true},
    {"LayerFirst",         {0x00, 0x00, 0x01, 0x2F, 0x00},      true,  true},
    {"VideoObjectFirst",   {0x00, 0x00, 0x01, 0x1F, 0x00},      false, true},
    {"VopOnly",            {0x00, 0x00, 0x01, 0xB6, 0x50},      false, false},
    {"LayerBehindData",    {0x12, 0x00, 0x00, 0x01, 0x21, 0x00},  true,  false},
    {"UserDataFirst",      {0x00, 0x00, 0x01, 0xB2, 0x00},      false, false},
    {"LayerCodeCutShort",  {0x12, 0x00, 0x00, 0x01},            false, false},
    {"NotAStartCode",      {0x00, 0x01, 0x20, 0x00},            false, false},
    {"Empty",              {},                                  false, false},
};
// clang-format on

class CodecStreamHeaders : public ::testing::TestWithParam<HeadersCase> {};

// Any position will do for the layer header, while the stream headers must begin at byte 0. The
// layer codes tried are 0x20, 0x21 and the last one, 0x2F; 0x1F just below them is still a video
// object.
TEST_P(CodecStreamHeaders, AreFoundByTheirStartCodes) {
  const HeadersCase& c = GetParam();
  EXPECT_EQ(HoldsVolHeader(c.frame), c.holdsVol);
  EXPECT_EQ(StartsWithStreamHeaders(c.frame), c.startsWithHeaders);
}

INSTANTIATE_TEST_SUITE_P(Frames, CodecStreamHeaders, ::testing::ValuesIn(kHeaders),
                         [](const auto& info) { return std::string(info.param.name); });

class CodecVolParse : public ::testing::TestWithParam<VolCase> {};

// Each case changes a default Vol, which is then written out and parsed. The same changed Vol
// supplies the expected values, so an accepted case needs no expectations of its own.
TEST_P(CodecVolParse, SizeOrRefusalForItsField) {
  const VolCase& c = GetParam();
  Vol v;
  c.change(v);
  const VolHeaderResult r = ParseVolHeader(WriteVol(v));
  // An ASSERT, because the header fields below mean something only when the outcome is the
  // expected one.
  ASSERT_EQ(r.refusal, c.refusal);
  if (!r) return;
  EXPECT_EQ(r.header.width, static_cast<int32_t>(v.width));
  EXPECT_EQ(r.header.height, static_cast<int32_t>(v.height));
  EXPECT_EQ(r.header.timeResolution, v.resolution);
  // The precision is in the header only when not8Bit is set; otherwise the quantiser takes 5 bits.
  // QuantPrecisionNine therefore expects 9.
  EXPECT_EQ(r.header.quantBits, v.not8Bit ? static_cast<int>(v.precision) : 5);
  EXPECT_EQ(r.header.interlaced, v.interlaced != 0);
  // A constant fits here because the one case that changes the resolution sets it to 0 and is
  // refused.
  EXPECT_EQ(r.header.timeBits, 5);
}

INSTANTIATE_TEST_SUITE_P(Fields, CodecVolParse, ::testing::ValuesIn(test::VolCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// vop_time_increment has enough bits for every value below the resolution, at least 1; a
// fixed VOP rate's increment in the layer header has as many.
TEST(CodecVolParse, TimeIncrementBitsFollowTheResolution) {
  // With a resolution of 16 the values 0 to 15 fit in 4 bits, while 17 adds the value 16 and needs
  // a fifth. A resolution of 1 has only the value 0 and still takes one bit.
  const struct {
    uint32_t resolution;
    int bits;
  } cases[] = {{1, 1}, {2, 1}, {3, 2}, {16, 4}, {17, 5}, {25, 5}, {30000, 15}, {65535, 16}};
  for (const auto& c : cases) {
    for (const bool fixedRate : {false, true}) {
      const VolHeaderResult r =
          ParseVolHeader(WriteVol({.resolution = c.resolution, .fixedRate = fixedRate}));
      ASSERT_EQ(r.refusal, HeaderRefusal::kNone) << c.resolution << " fixed " << fixedRate;
      EXPECT_EQ(r.header.timeBits, c.bits) << c.resolution;
      EXPECT_EQ(r.header.timeResolution, c.resolution);
      // The width comes after the fixed rate's increment, so an increment read with the wrong
      // number of bits would shift it and give something other than 352.
      EXPECT_EQ(r.header.width, 352) << c.resolution << " fixed " << fixedRate;
    }
  }
}

// Cuts the header after every whole byte that still leaves out at least one of its bits. With
// fewer than 4 bytes the start code itself is incomplete, which is a different refusal. The vbv
// run adds 79 bits of buffer fields, so cuts fall inside those as well.
TEST(CodecVolParse, EveryCutInsideTheHeaderIsTruncated) {
  for (const bool vbv : {false, true}) {
    size_t bits = 0;
    const Bytes vol = WriteVol({.vbv = vbv, .not8Bit = true}, &bits);
    // The uncut header must parse, or the refusals below could have another cause than the cut.
    ASSERT_EQ(ParseVolHeader(vol).refusal, HeaderRefusal::kNone);
    for (size_t n = 0; n * 8 < bits; ++n) {
      EXPECT_EQ(ParseVolHeader(std::span(vol).first(n)).refusal,
                n < 4 ? HeaderRefusal::kNoStartCode : HeaderRefusal::kTruncated)
          << n << " bytes, vbv " << vbv;
    }
  }
}

TEST(CodecVolParse, NeedsAVolStartCode) {
  // Byte 3 is the code behind the 00 00 01 prefix. The body stays the same throughout, so only
  // this byte decides the outcome.
  Bytes vol = WriteVol({});
  vol[3] = 0xB6;  // a VOP start code
  EXPECT_EQ(ParseVolHeader(vol).refusal, HeaderRefusal::kNoStartCode);
  vol[3] = 0x2F;  // the last layer code
  EXPECT_EQ(ParseVolHeader(vol).refusal, HeaderRefusal::kNone);
}

// A layer without a verid of its own is laid out by its visual object's.
TEST(CodecVolParse, TakesTheVisualObjectsVersion) {
  // The identifier is not set, so the bytes are laid out for version 2 without saying so. Read as
  // version 1, the sprite field is one bit shorter and all behind it is shifted. Which field then
  // gets the blame is incidental, so the test asks only for some refusal.
  const Bytes vol = WriteVol({.verid = 2});
  EXPECT_EQ(ParseVolHeader(vol, 2).refusal, HeaderRefusal::kNone);
  EXPECT_NE(ParseVolHeader(vol, 1).refusal, HeaderRefusal::kNone);
  const Bytes objectV2 = {0x00, 0x00, 0x01, 0xB5, 0x91};  // identifier, verid 2, priority 1
  const Bytes objectV1 = {0x00, 0x00, 0x01, 0xB5, 0x09};  // no identifier
  // The parser takes what follows the four bytes of the start code. 0x91 is 1 0010 001 in binary:
  // identifier set, then verid 2. In 0x09 the first bit is 0, which means version 1, as does an
  // empty payload.
  EXPECT_EQ(ParseVisualObjectVerid(std::span(objectV2).subspan(4)), 2u);
  EXPECT_EQ(ParseVisualObjectVerid(std::span(objectV1).subspan(4)), 1u);
  EXPECT_EQ(ParseVisualObjectVerid({}), 1u);
  // The scan hands the visual object's version on to the layer behind it: the same layer bytes
  // parse after the first object and not after the second.
  EXPECT_TRUE(ScanVolHeaders(Concat({objectV2, vol})).info.has_value());
  EXPECT_FALSE(ScanVolHeaders(Concat({objectV1, vol})).info.has_value());
}

const Bytes kVos = {0x00, 0x00, 0x01, 0xB0, 0x01};
const Bytes kVop = {0x00, 0x00, 0x01, 0xB6, 0x12, 0x34, 0x56};

// The scan has to pass over the sequence header to reach the layer. The size differs from the
// writer's default width of 352, so it can only come from this header.
TEST(CodecVolScan, FindsTheSizeBehindStreamHeaders) {
  const auto frame = Concat({kVos, WriteVol({.width = 704, .height = 576}), kVop});
  const VolScan scan = ScanVolHeaders(frame);
  EXPECT_EQ(scan.count, 1);
  ASSERT_TRUE(scan.info.has_value());
  EXPECT_EQ(scan.info->width, 704);
  EXPECT_EQ(scan.info->height, 576);
  EXPECT_TRUE(StartsWithStreamHeaders(frame));
}

// A size is given only when every layer header parses and all agree. Here 352 stands against a
// width of 176, and then a good header is followed by one without its marker. The count includes
// the broken one.
TEST(CodecVolScan, DisagreeingOrBrokenHeadersGiveNoSize) {
  const auto two_sizes = Concat({WriteVol({}), WriteVol({.width = 176, .height = 144})});
  const VolScan a = ScanVolHeaders(two_sizes);
  EXPECT_EQ(a.count, 2);
  EXPECT_TRUE(a.all_parsed);
  EXPECT_FALSE(a.info.has_value());

  const auto broken = Concat({WriteVol({}), WriteVol({.sizeMarker = 0})});
  const VolScan b = ScanVolHeaders(broken);
  EXPECT_EQ(b.count, 2);
  EXPECT_FALSE(b.all_parsed);
  EXPECT_FALSE(b.info.has_value());
}

// A count of 0 tells a frame that has no layer header from one whose headers are unusable, where
// the size is missing too but the count is not 0.
TEST(CodecVolScan, AFrameWithoutHeadersHasNone) {
  const VolScan scan = ScanVolHeaders(kVop);
  EXPECT_EQ(scan.count, 0);
  EXPECT_FALSE(scan.info.has_value());
  EXPECT_FALSE(StartsWithStreamHeaders(kVop));
  EXPECT_EQ(ScanVolHeaders({}).count, 0);
}

}  // namespace
}  // namespace codec
