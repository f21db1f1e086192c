// The release-0.9 records and presets as xvidcore 1.3 structures, and library results back.
#include <gtest/gtest.h>

#include <ostream>

#include <xvid.h>

#include <cstdint>
#include <vector>

#include "codec/xvid_mapping.h"
#include "state/codec_records.h"

namespace codec {
namespace {

// One row per preset: the two table words, then the library flags they should map to. The test
// uses index directly as a subscript into both tables, so it has to stay within 0 to 6.
struct PresetCase {
  int index;
  uint32_t motion;
  uint32_t general;
  int vol_flags;
  int vop_flags;
  int me_flags;
};

// clang-format off
void PrintTo(const PresetCase& c, std::ostream* os) { *os << "preset" << c.index; }

// Comparing rows shows which bits bring which flag. General 0x50 gains XVID_VOP_HALFPEL over 0x10
// through bit 0x40, and 0x8050 adds XVID_VOP_INTER4V through 0x8000. Motion 0x000A0000 differs
// from 0x00080000 by 0x00020000, which brings XVID_ME_HALFPELREFINE16.
const PresetCase kPresets[] = {
  {0, 0x00000000, 0x00000010, 0, 0, 0},
  {1, 0x00080000, 0x00000020, XVID_VOL_MPEGQUANT, 0, 0},
  {2, 0x00080000, 0x00000010, 0, 0, 0},
  {3, 0x000A0000, 0x00000050, 0, XVID_VOP_HALFPEL, XVID_ME_HALFPELREFINE16},
  {4, 0x000A0000, 0x00008050, 0, XVID_VOP_HALFPEL | XVID_VOP_INTER4V, XVID_ME_HALFPELREFINE16},
  {5, 0x0A0A0000, 0x00008050, 0, XVID_VOP_HALFPEL | XVID_VOP_INTER4V,
      XVID_ME_HALFPELREFINE16 | XVID_ME_HALFPELREFINE8},
  {6, 0x0A8E0000, 0x00008050, 0, XVID_VOP_HALFPEL | XVID_VOP_INTER4V,
      XVID_ME_HALFPELREFINE16 | XVID_ME_HALFPELREFINE8 | XVID_ME_EXTSEARCH16 |
      XVID_ME_USESQUARES16},
};
// clang-format on

class Presets : public ::testing::TestWithParam<PresetCase> {};

TEST_P(Presets, TableWordsAndTheirFlags) {
  const PresetCase& c = GetParam();
  // These are EXPECTs and the mappings below take the row's own words, so a wrong table entry does
  // not hide the mapping results.
  EXPECT_EQ(MotionPresets[c.index], c.motion);
  EXPECT_EQ(GeneralPresets[c.index], c.general);
  EXPECT_EQ(VolFlagsFor(c.general), c.vol_flags);
  EXPECT_EQ(VopFlagsFor(c.general), c.vop_flags);
  EXPECT_EQ(MotionFlagsFor(c.motion), c.me_flags);
}

INSTANTIATE_TEST_SUITE_P(All, Presets, ::testing::ValuesIn(kPresets));

// Pointers are compared, not contents: motion has to be words 0 to 6 and general words 7 to 13 of
// the same storage. Separate arrays with equal values would fail.
TEST(PresetTable, IsOneRunOfFourteenWordsMotionFirst) {
  EXPECT_EQ(kPresetTable.size(), 14u);
  EXPECT_EQ(MotionPresets.data(), kPresetTable.data());
  EXPECT_EQ(GeneralPresets.data(), kPresetTable.data() + 7);
}

TEST(FlagMapping, EarlyStopFlagsMapToNothing) {
  EXPECT_EQ(MotionFlagsFor(PMV_EARLYSTOP16 | PMV_EARLYSTOP8), 0);
}

// A 25 frames per second record (fincr 1 over fbase 25) with the three rate control fields at -1,
// which asks for defaults. Tests that need other values change their own copy.
EncoderCreateRecord CifRecord() {
  EncoderCreateRecord r{};
  r.width = 352;
  r.height = 288;
  r.fincr = 1;
  r.fbase = 25;
  r.rc_bitrate = 284000;
  r.rc_reaction_delay_factor = -1;
  r.rc_averaging_period = -1;
  r.rc_buffer = -1;
  r.max_quantizer = 31;
  r.min_quantizer = 1;
  r.max_key_interval = 30;
  return r;
}

TEST(EncoderCreateMapping, CarriesTimingQuantiserAndKeyIntervalWithoutBFrames) {
  XvidEncoderCreate out;
  MapEncoderCreate(CifRecord(), out);
  const xvid_enc_create_t& c = out.create;
  EXPECT_EQ(c.version, XVID_VERSION);
  EXPECT_EQ(c.width, 352);
  EXPECT_EQ(c.height, 288);
  EXPECT_EQ(c.fincr, 1);
  EXPECT_EQ(c.fbase, 25);
  // The library keeps one quantiser range for each of I, P and B frames, while the record has a
  // single pair, so the pair has to be repeated in all three entries.
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(c.min_quant[i], 1);
    EXPECT_EQ(c.max_quant[i], 31);
  }
  EXPECT_EQ(c.max_key_interval, 30);
  EXPECT_EQ(c.max_bframes, 0);
  EXPECT_EQ(c.global, 0);
  EXPECT_EQ(c.num_threads, 0);
}

TEST(EncoderCreateMapping, RateControlIsTheSinglePassPluginWithDefaultsForMinusOne) {
  XvidEncoderCreate out;
  MapEncoderCreate(CifRecord(), out);
  ASSERT_EQ(out.create.num_plugins, 1);
  // The create structure points at the plugin, and the plugin at its parameters, both inside the
  // same out object. That object therefore has to stay in place for as long as create is used.
  ASSERT_EQ(out.create.plugins, &out.plugin);
  EXPECT_EQ(out.plugin.func, &xvid_plugin_single);
  ASSERT_EQ(out.plugin.param, &out.single);
  EXPECT_EQ(out.single.version, XVID_VERSION);
  EXPECT_EQ(out.single.bitrate, 284000);
  // 16, 100 and 100 come from the mapping, as the record holds -1 in all three fields.
  EXPECT_EQ(out.single.reaction_delay_factor, 16);
  EXPECT_EQ(out.single.averaging_period, 100);
  EXPECT_EQ(out.single.buffer, 100);
}

TEST(EncoderCreateMapping, PositiveRateControlValuesPassThrough) {
  // 8, 50 and 20 all differ from the defaults 16, 100 and 100, so a mapping that ignored the
  // record would be noticed.
  EncoderCreateRecord r = CifRecord();
  r.rc_reaction_delay_factor = 8;
  r.rc_averaging_period = 50;
  r.rc_buffer = 20;
  XvidEncoderCreate out;
  MapEncoderCreate(r, out);
  EXPECT_EQ(out.single.reaction_delay_factor, 8);
  EXPECT_EQ(out.single.averaging_period, 50);
  EXPECT_EQ(out.single.buffer, 20);
}

// csp and stride count only in accepted rows; the test returns before reading them in the others.
struct ColourCase {
  int32_t colorspace;
  bool accepted;
  int csp;
  int stride;  // bytes, for width 352
};

void PrintTo(const ColourCase& c, std::ostream* os) {
  *os << "csp0x" << std::hex << static_cast<uint32_t>(c.colorspace);
}

// The stride is the pixel width times bytes per pixel: 352 * 3 = 1056 for BGR24 and 352 * 2 = 704
// for RGB555. The colour space used for decoding is refused here, as is an unknown value.
const ColourCase kEncodeColours[] = {
    {kColorspaceBgr24, true, XVID_CSP_BGR | XVID_CSP_VFLIP, 352 * 3},
    {kColorspaceRgb555, true, XVID_CSP_RGB555, 352 * 2},
    {kColorspaceDecodeBgr24, false, 0, 0},
    {1, false, 0, 0},
};

class EncodeColours : public ::testing::TestWithParam<ColourCase> {};

TEST_P(EncodeColours, FormatAndStrideInBytes) {
  const ColourCase& c = GetParam();
  EncodeFrameRecord r{};
  r.colorspace = c.colorspace;
  // One byte is enough, because only its address is compared with plane[0].
  uint8_t image = 0;
  r.image = &image;
  const auto f = MapEncodeFrame(r, 352, 1000);
  ASSERT_EQ(f.has_value(), c.accepted);
  if (!f) return;
  EXPECT_EQ(f->input.csp, c.csp);
  EXPECT_EQ(f->input.stride[0], c.stride);
  EXPECT_EQ(f->input.plane[0], &image);
}

INSTANTIATE_TEST_SUITE_P(All, EncodeColours, ::testing::ValuesIn(kEncodeColours));

// intra 1 demands an I-VOP and -1 leaves the type to the library. A quant of 0 passes through as
// 0, which leaves the quantiser to rate control.
struct IntraCase {
  int32_t intra;
  int32_t quant;
  int type;
  int xvid_quant;
};

void PrintTo(const IntraCase& c, std::ostream* os) {
  *os << "intra" << c.intra << "_quant" << c.quant;
}

const IntraCase kIntra[] = {
    {1, 0, XVID_TYPE_IVOP, 0},
    {-1, 0, XVID_TYPE_AUTO, 0},
    {-1, 8, XVID_TYPE_AUTO, 8},
    {1, 31, XVID_TYPE_IVOP, 31},
};

class EncodeIntra : public ::testing::TestWithParam<IntraCase> {};

TEST_P(EncodeIntra, KeyFrameRequestAndQuantiser) {
  const IntraCase& c = GetParam();
  EncodeFrameRecord r{};
  // The preset words are unsigned and the record fields signed; the casts keep the bits. The flags
  // expected below are those of row 5 in kPresets.
  r.general = static_cast<int32_t>(GeneralPresets[5]);
  r.motion = static_cast<int32_t>(MotionPresets[5]);
  r.intra = c.intra;
  r.quant = c.quant;
  const auto f = MapEncodeFrame(r, 176, 5000);
  ASSERT_TRUE(f.has_value());
  EXPECT_EQ(f->version, XVID_VERSION);
  EXPECT_EQ(f->type, c.type);
  EXPECT_EQ(f->quant, c.xvid_quant);
  EXPECT_EQ(f->vop_flags, XVID_VOP_HALFPEL | XVID_VOP_INTER4V);
  EXPECT_EQ(f->motion, XVID_ME_HALFPELREFINE16 | XVID_ME_HALFPELREFINE8);
  EXPECT_EQ(f->length, 5000);
}

INSTANTIATE_TEST_SUITE_P(All, EncodeIntra, ::testing::ValuesIn(kIntra));

struct DecodeCase {
  int32_t colorspace;
  int32_t stride;
  bool accepted;
};

// std::dec has to come before the stride, since std::hex stays in force on the stream and 352
// would print as 160.
void PrintTo(const DecodeCase& c, std::ostream* os) {
  *os << "csp0x" << std::hex << static_cast<uint32_t>(c.colorspace) << std::dec << "_stride"
      << c.stride;
}

// The accepted row differs from each refused one in a single field, so a refusal is down to that
// field: the colour space, or a stride that is not positive.
const DecodeCase kDecodes[] = {
    {kColorspaceDecodeBgr24, 352, true},
    {kColorspaceBgr24, 352, false},  // top-down output is not what the drawing expects
    {kColorspaceDecodeBgr24, 0, false},
    {kColorspaceDecodeBgr24, -352, false},
};

class DecodeMapping : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(DecodeMapping, PlanarOutputForTheBottomUpBgrImage) {
  const DecodeCase& c = GetParam();
  // Two separate buffers, so that a mapping that took the image for the bitstream would fail the
  // pointer comparison.
  std::vector<uint8_t> bits(10), image(10);
  DecodeFrameRecord r{0, bits.data(), 10, image.data(), c.stride, c.colorspace};
  const auto f = MapDecodeFrame(r);
  ASSERT_EQ(f.has_value(), c.accepted);
  if (!f) return;
  EXPECT_EQ(f->version, XVID_VERSION);
  EXPECT_EQ(f->general, 0);
  EXPECT_EQ(f->bitstream, bits.data());
  EXPECT_EQ(f->length, 10);
  // The decoder's own planes take the library's output; only the conversion writes the image.
  EXPECT_EQ(f->output.csp, XVID_CSP_PLANAR);
  EXPECT_EQ(f->output.plane[0], nullptr);
}

INSTANTIATE_TEST_SUITE_P(All, DecodeMapping, ::testing::ValuesIn(kDecodes));

TEST(DecoderCreateMapping, FixedDimensions) {
  const xvid_dec_create_t c = MapDecoderCreate(DecoderCreateRecord{176, 144, nullptr});
  EXPECT_EQ(c.version, XVID_VERSION);
  EXPECT_EQ(c.width, 176);
  EXPECT_EQ(c.height, 144);
}

// XVID_ERR_FORMAT and XVID_ERR_VERSION both count as bad arguments. The -100 row stands for a code
// the library does not define, which has to end as the general failure.
TEST(ResultMapping, LibraryErrorsBecomeCodecResults) {
  const struct {
    int xvid;
    CodecResult ours;
  } cases[] = {
      {XVID_ERR_MEMORY, kCodecOutOfMemory},  {XVID_ERR_FORMAT, kCodecBadArgument},
      {XVID_ERR_VERSION, kCodecBadArgument}, {XVID_ERR_FAIL, kCodecFailure},
      {XVID_ERR_END, kCodecFailure},         {-100, kCodecFailure},
  };
  for (const auto& c : cases) EXPECT_EQ(MapLibraryError(c.xvid), c.ours) << c.xvid;
}

}  // namespace
}  // namespace codec
