// Reading the picture size from video-object-layer headers built bit by bit.
#include <gtest/gtest.h>

#include <ostream>

#include <cstdint>
#include <vector>

#include "codec/vol_header.h"

namespace codec {
namespace {

// Packs fields into bytes with the most significant bit first. used_ counts the bits written so
// far, and bytes_ holds that count divided by eight and rounded up; bits of the last byte not yet
// written are 0.
class BitWriter {
 public:
  // Only the low bits of value are written, so a value too wide for its field loses its top bits
  // without notice. Put(5, 3) on an empty writer gives the bits 101 and the byte 0xA0. bits must
  // not exceed 32, or the shift is undefined.
  BitWriter& Put(uint32_t value, int bits) {
    for (int i = bits - 1; i >= 0; --i) {
      if (used_ % 8 == 0) bytes_.push_back(0);
      if ((value >> i) & 1u) bytes_.back() |= static_cast<uint8_t>(0x80u >> (used_ % 8));
      ++used_;
    }
    return *this;
  }
  std::vector<uint8_t> Bytes() const { return bytes_; }

 private:
  std::vector<uint8_t> bytes_;
  size_t used_ = 0;
};

// The defaults describe a 352x288 layer that parses. verid reaches the stream only when
// object_layer_identifier is set, so a case that needs another verid must set both.
struct VolFields {
  bool object_layer_identifier = false;
  uint32_t verid = 1;
  uint32_t aspect = 1;  // 0xF: extended, with 16 more bits
  bool control_parameters = false;
  bool vbv = false;
  uint32_t shape = 0;
  uint32_t resolution = 25;
  bool fixed_rate = false;
  uint32_t width = 352;
  uint32_t height = 288;
  bool bad_marker = false;  // the marker before the width is 0
};

// Fields follow each other without alignment, so one field of the wrong length shifts everything
// after it. The default fields make 105 bits, which take 14 bytes.
std::vector<uint8_t> BuildVol(const VolFields& f) {
  BitWriter w;
  w.Put(0x00000120, 32);
  w.Put(0, 1).Put(1, 8);  // random_accessible_vol, simple object type
  w.Put(f.object_layer_identifier, 1);
  if (f.object_layer_identifier) w.Put(f.verid, 4).Put(1, 3);
  w.Put(f.aspect, 4);
  if (f.aspect == 0xF) w.Put(12, 8).Put(11, 8);
  w.Put(f.control_parameters, 1);
  if (f.control_parameters) {
    w.Put(1, 2).Put(1, 1).Put(f.vbv, 1);
    if (f.vbv)
      w.Put(0x7FFF, 15)
          .Put(1, 1)
          .Put(0x1234, 15)
          .Put(1, 1)
          .Put(0x11, 15)
          .Put(1, 1)
          .Put(3, 3)
          .Put(0x155, 11)
          .Put(1, 1)
          .Put(0x2AAA, 15)
          .Put(1, 1);
  }
  w.Put(f.shape, 2);
  if (f.shape == 3 && f.verid != 1) w.Put(0, 4);
  w.Put(1, 1).Put(f.resolution, 16).Put(1, 1);
  w.Put(f.fixed_rate, 1);
  // The width of this field depends on the resolution: 25 lies between 16 and 32, hence five bits.
  // A case that combines fixed_rate with another resolution may need a different width here.
  if (f.fixed_rate) w.Put(1, 5);  // ceil(log2(25)) bits
  if (f.shape == 0) {
    w.Put(f.bad_marker ? 0 : 1, 1).Put(f.width, 13).Put(1, 1).Put(f.height, 13).Put(1, 1);
  }
  w.Put(0, 1).Put(1, 1).Put(0, 6);  // interlaced, obmc disable, padding
  return w.Bytes();
}

struct ParseCase {
  const char* name;
  VolFields fields;
  bool parses;
};

void PrintTo(const ParseCase& c, std::ostream* os) {
  *os << c.name;
}

const ParseCase kParseCases[] = {
    {"PlainCif", {}, true},
    {"Qcif", {.width = 176, .height = 144}, true},
    {"SixteenCif", {.width = 1408, .height = 1152}, true},
    {"ObjectLayerIdentifier", {.object_layer_identifier = true, .verid = 2}, true},
    {"ExtendedPixelAspect", {.aspect = 0xF}, true},
    {"ControlParametersWithoutVbv", {.control_parameters = true}, true},
    {"ControlParametersWithVbv", {.control_parameters = true, .vbv = true}, true},
    {"FixedVopRate", {.fixed_rate = true}, true},
    {"BinaryShapeHasNoSize", {.shape = 1}, false},
    {"GrayscaleShapeHasNoSize", {.object_layer_identifier = true, .verid = 2, .shape = 3}, false},
    {"ZeroTimeResolution", {.resolution = 0}, false},
    {"MissingMarker", {.bad_marker = true}, false},
};

class VolParse : public ::testing::TestWithParam<ParseCase> {};

TEST_P(VolParse, SizeOrRefusal) {
  const ParseCase& c = GetParam();
  const auto info = ParseVolHeader(BuildVol(c.fields));
  ASSERT_EQ(info.has_value(), c.parses);
  // Past the assertion, an empty info means a refusal was expected, and there is no size to
  // compare.
  if (!info) return;
  EXPECT_EQ(info->width, static_cast<int32_t>(c.fields.width));
  EXPECT_EQ(info->height, static_cast<int32_t>(c.fields.height));
  EXPECT_EQ(info->time_increment_resolution, c.fields.resolution);
}

INSTANTIATE_TEST_SUITE_P(Headers, VolParse, ::testing::ValuesIn(kParseCases),
                         [](const auto& info) { return info.param.name; });

// With these fields the header is 188 bits long, 24 bytes, and its last marker is the 180th bit,
// in the 23rd byte. The longest prefix tried is 22 bytes, just short of it; 23 bytes would already
// hold the whole size.
TEST(VolParse, EveryTruncationBeforeTheLastMarkerIsRefused) {
  const std::vector<uint8_t> vol = BuildVol({.control_parameters = true, .vbv = true});
  // The last marker bit sits in the byte before the trailing flags byte.
  for (size_t n = 0; n + 1 < vol.size(); ++n) {
    EXPECT_FALSE(ParseVolHeader(std::span(vol).first(n)).has_value()) << n << " bytes";
  }
}

TEST(VolParse, NeedsAVolStartCode) {
  std::vector<uint8_t> vol = BuildVol({});
  // BuildVol starts with 00 00 01 20, so this changes the code and leaves the 00 00 01 prefix
  // intact.
  vol[3] = 0xB6;  // a VOP start code
  EXPECT_FALSE(ParseVolHeader(vol).has_value());
}

std::vector<uint8_t> Concat(std::initializer_list<std::vector<uint8_t>> parts) {
  std::vector<uint8_t> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

const std::vector<uint8_t> kVos = {0x00, 0x00, 0x01, 0xB0, 0x01};
const std::vector<uint8_t> kVop = {0x00, 0x00, 0x01, 0xB6, 0x12, 0x34, 0x56};

TEST(VolScan, FindsTheSizeBehindStreamHeaders) {
  const auto frame = Concat({kVos, BuildVol({.width = 704, .height = 576}), kVop});
  const VolScan scan = ScanVolHeaders(frame);
  EXPECT_EQ(scan.count, 1);
  ASSERT_TRUE(scan.info.has_value());
  EXPECT_EQ(scan.info->width, 704);
  EXPECT_TRUE(StartsWithStreamHeaders(frame));
}

TEST(VolScan, DisagreeingOrBrokenHeadersGiveNoSize) {
  const auto two_sizes = Concat({BuildVol({}), BuildVol({.width = 176, .height = 144})});
  const VolScan a = ScanVolHeaders(two_sizes);
  EXPECT_EQ(a.count, 2);
  EXPECT_FALSE(a.info.has_value());

  const auto broken = Concat({BuildVol({}), BuildVol({.bad_marker = true})});
  // count includes headers that were found but did not parse, so it is 2 here while all_parsed is
  // false. One good header beside a broken one is not enough for a size.
  const VolScan b = ScanVolHeaders(broken);
  EXPECT_EQ(b.count, 2);
  EXPECT_FALSE(b.all_parsed);
  EXPECT_FALSE(b.info.has_value());
}

TEST(VolScan, AFrameWithoutHeadersHasNone) {
  const VolScan scan = ScanVolHeaders(kVop);
  EXPECT_EQ(scan.count, 0);
  EXPECT_FALSE(scan.info.has_value());
  EXPECT_FALSE(StartsWithStreamHeaders(kVop));
  EXPECT_EQ(ScanVolHeaders({}).count, 0);
}

}  // namespace
}  // namespace codec
