/*
 * Builds MPEG-4 video-object-layer headers bit by bit for the tests, together with a table of
 * changes to a default header and the refusal each must bring. The fields of a Vol go through the
 * bit writer in the order of the bitstream, then the stuffing closes the last byte and the start
 * code is put in front. Values are written unchecked, so that a header can carry a forbidden one.
 * An optional field takes up bits only when its flag or the version calls for it, so one change
 * can move everything behind it.
 */
#include "vol_writer.h"

namespace codec::test {

// Writes the lowest `bits` bits of value, highest first. n_ counts all bits so far, and n_ % 8 is
// the place in the current byte. New bytes start as 0, so only the ones need setting: Put(5, 3) on
// an empty writer gives 0xA0.
void BitWriter::Put(uint32_t value, int bits) {
  for (int i = bits - 1; i >= 0; --i) {
    if (n_ % 8 == 0) bytes_.push_back(0);
    if ((value >> i) & 1u) bytes_.back() |= static_cast<uint8_t>(0x80u >> (n_ % 8));
    ++n_;
  }
}

// Appends a 0 and then ones up to the byte boundary: three bits, 011, after 5 bits, but a whole
// 0x7F when already aligned. It changes the writer, so call it once, after the last field.
Bytes BitWriter::Stuffed() {
  Put(0, 1);
  while (n_ % 8 != 0) Put(1, 1);
  return bytes_;
}

Bytes WriteVolBody(const Vol& v, size_t* headerBits) {
  BitWriter w;
  w.Put(0, 1);  // random_accessible_vol
  w.Put(v.objectType, 8);
  // verid shapes the layout further down even when it is not written here. A reader of such a
  // header must learn the version from elsewhere, such as the visual object.
  w.Put(v.identifier, 1);
  if (v.identifier) {
    w.Put(v.verid, 4);
    w.Put(1, 3);
  }
  w.Put(v.aspect, 4);
  // 0xF announces a pixel aspect ratio spelled out in the next two bytes.
  if (v.aspect == 0xF) {
    w.Put(v.parWidth, 8);
    w.Put(v.parHeight, 8);
  }
  w.Put(v.controlParameters, 1);
  if (v.controlParameters) {
    w.Put(v.chroma, 2);
    w.Put(1, 1);  // low_delay
    w.Put(v.vbv, 1);
    if (v.vbv) {
      // Pairs of value and width, 79 bits in all; the single ones between them are marker bits. A
      // reader that skips a different number misreads the shape and what follows.
      const uint32_t fields[][2] = {{0x7FFF, 15}, {1, 1},       {0x1234, 15}, {1, 1},
                                    {0x11, 15},   {1, 1},       {3, 3},       {0x155, 11},
                                    {1, 1},       {0x2AAA, 15}, {1, 1}};
      for (const auto& [value, bits] : fields) w.Put(value, static_cast<int>(bits));
    }
  }
  w.Put(v.shape, 2);
  if (v.shape == 3 && v.verid != 1) w.Put(0, 4);  // video_object_layer_shape_extension
  w.Put(v.marker, 1);
  w.Put(v.resolution, 16);
  w.Put(1, 1);
  w.Put(v.fixedRate, 1);
  if (v.fixedRate) {
    // Finds the fewest bits, at least 1, that hold every value below the resolution: 25 stops at 5
    // because 32 is the first power of two not below it, and 16 stops at 4.
    int bits = 1;
    while ((1u << bits) < v.resolution) ++bits;
    w.Put(1, bits);
  }
  // Only a rectangular layer, shape 0, has its size here. 13 bits hold at most 8191.
  if (v.shape == 0) {
    w.Put(v.sizeMarker, 1);
    w.Put(v.width, 13);
    w.Put(1, 1);
    w.Put(v.height, 13);
    w.Put(1, 1);
  }
  w.Put(v.interlaced, 1);
  w.Put(1, 1);  // obmc_disable
  // Version 1 has a single bit here, in which a value of 2 would come out as 0. That is why the
  // GlobalMotion case also sets version 2.
  w.Put(v.sprite, v.verid == 1 ? 1 : 2);
  w.Put(v.not8Bit, 1);
  if (v.not8Bit) {
    w.Put(v.precision, 4);
    w.Put(v.bitsPerPixel, 4);
  }
  w.Put(v.mpegQuant, 1);
  if (v.mpegQuant) {
    w.Put(v.loadIntra, 1);
    if (v.loadIntra) {
      w.Put(v.firstIntra, 8);
      // A zero ends a matrix early, so a first value of 0 is followed by nothing. Otherwise 63
      // more values fill all 64 places, and no closing zero is needed.
      if (v.firstIntra != 0) {
        for (int i = 1; i < 64; ++i) w.Put(16, 8);
      }
    }
    w.Put(0, 1);  // load_nonintra_quant_mat
  }
  if (v.verid != 1) w.Put(0, 1);  // quarter_sample
  w.Put(v.complexityDisable, 1);
  w.Put(1, 1);  // resync_marker_disable
  w.Put(0, 1);  // data_partitioned
  if (v.verid != 1) {
    w.Put(v.newpred, 1);
    if (v.newpred) w.Put(0, 3);
    w.Put(0, 1);  // reduced_resolution_vop_enable
  }
  w.Put(v.scalability, 1);
  // Taken before the stuffing, so it counts only bits the header needs. The truncation test relies
  // on that to know which cuts lose something.
  if (headerBits) *headerBits = w.bits();
  return w.Stuffed();
}

Bytes WriteVol(const Vol& v, size_t* headerBits) {
  const Bytes body = WriteVolBody(v, headerBits);
  // The body has set the count by now; the 4 bytes of start code add 32 bits.
  if (headerBits) *headerBits += 32;
  return Concat({{0x00, 0x00, 0x01, 0x20}, body});
}

Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

void PrintTo(const VolCase& c, std::ostream* os) {
  *os << c.name;
}

// Built on the first call and kept until the program ends, so the reference stays valid. Each
// change starts from a default Vol that parses (PlainCif), which ties a refusal to the changed
// field. A case that sets verid must set the identifier too, because the test parses without
// passing a version.
const std::vector<VolCase>& VolCases() {
  static const std::vector<VolCase> cases = {
      {"PlainCif", [](Vol&) {}, HeaderRefusal::kNone},
      {"Qcif", [](Vol& v) { v.width = 176, v.height = 144; }, HeaderRefusal::kNone},
      {"SixteenCif", [](Vol& v) { v.width = 1408, v.height = 1152; }, HeaderRefusal::kNone},
      {"Version2", [](Vol& v) { v.identifier = true, v.verid = 2; }, HeaderRefusal::kNone},
      {"ReservedVersion", [](Vol& v) { v.identifier = true, v.verid = 3; },
       HeaderRefusal::kVersion},
      {"FineGranularityScalable", [](Vol& v) { v.objectType = 0x12; }, HeaderRefusal::kObjectType},
      {"ForbiddenAspect", [](Vol& v) { v.aspect = 0; }, HeaderRefusal::kAspectRatio},
      {"ReservedAspect", [](Vol& v) { v.aspect = 7; }, HeaderRefusal::kAspectRatio},
      {"PixelAspectOfZero", [](Vol& v) { v.aspect = 0xF, v.parHeight = 0; },
       HeaderRefusal::kAspectRatio},
      {"PixelAspect12By11", [](Vol& v) { v.aspect = 0xF, v.parWidth = 12, v.parHeight = 11; },
       HeaderRefusal::kNone},
      {"PixelAspect16By11", [](Vol& v) { v.aspect = 0xF, v.parWidth = 16, v.parHeight = 11; },
       HeaderRefusal::kNone},
      {"NoControlParameters", [](Vol& v) { v.controlParameters = false; }, HeaderRefusal::kNone},
      {"ControlParametersWithVbv", [](Vol& v) { v.vbv = true; }, HeaderRefusal::kNone},
      {"Chroma422", [](Vol& v) { v.chroma = 2; }, HeaderRefusal::kChromaFormat},
      {"VariableVopRate", [](Vol& v) { v.fixedRate = false; }, HeaderRefusal::kNone},
      {"BinaryShapeHasNoSize", [](Vol& v) { v.shape = 1; }, HeaderRefusal::kShape},
      {"GrayscaleShapeHasNoSize", [](Vol& v) { v.identifier = true, v.verid = 2, v.shape = 3; },
       HeaderRefusal::kShape},
      {"MarkerMissing", [](Vol& v) { v.marker = 0; }, HeaderRefusal::kMarker},
      {"MarkerBeforeTheWidthMissing", [](Vol& v) { v.sizeMarker = 0; }, HeaderRefusal::kMarker},
      {"TimeResolutionZero", [](Vol& v) { v.resolution = 0; }, HeaderRefusal::kTimeResolution},
      {"StaticSprite", [](Vol& v) { v.sprite = 1; }, HeaderRefusal::kSprite},
      {"GlobalMotion", [](Vol& v) { v.identifier = true, v.verid = 2, v.sprite = 2; },
       HeaderRefusal::kSprite},
      {"QuantPrecisionTwo", [](Vol& v) { v.not8Bit = true, v.precision = 2; },
       HeaderRefusal::kQuantPrecision},
      {"QuantPrecisionTen", [](Vol& v) { v.not8Bit = true, v.precision = 10; },
       HeaderRefusal::kQuantPrecision},
      {"QuantPrecisionNine", [](Vol& v) { v.not8Bit = true, v.precision = 9; },
       HeaderRefusal::kNone},
      {"BitsPerPixelThree", [](Vol& v) { v.not8Bit = true, v.bitsPerPixel = 3; },
       HeaderRefusal::kBitsPerPixel},
      {"BitsPerPixelThirteen", [](Vol& v) { v.not8Bit = true, v.bitsPerPixel = 13; },
       HeaderRefusal::kBitsPerPixel},
      {"EightBitsSaidOutright", [](Vol& v) { v.not8Bit = true; }, HeaderRefusal::kNone},
      {"IntraMatrixOfZero", [](Vol& v) { v.mpegQuant = v.loadIntra = true, v.firstIntra = 0; },
       HeaderRefusal::kQuantMatrix},
      {"IntraMatrixLoaded", [](Vol& v) { v.mpegQuant = v.loadIntra = true; }, HeaderRefusal::kNone},
      {"ComplexityEstimation", [](Vol& v) { v.complexityDisable = 0; }, HeaderRefusal::kComplexity},
      {"Newpred", [](Vol& v) { v.identifier = true, v.verid = 2, v.newpred = 1; },
       HeaderRefusal::kNewpred},
      {"Scalable", [](Vol& v) { v.scalability = 1; }, HeaderRefusal::kScalability},
      {"Interlaced", [](Vol& v) { v.interlaced = 1; }, HeaderRefusal::kNone},
  };
  return cases;
}

}  // namespace codec::test
