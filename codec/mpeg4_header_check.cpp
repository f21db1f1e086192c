#include "codec/mpeg4_header_check.h"

#include <cstddef>
#include <cstring>

namespace codec {
namespace {

// MSB-first bits over a byte span; a read past the end yields 0 and marks it exhausted.
class Bits {
 public:
  explicit Bits(std::span<const uint8_t> bytes) : bytes_(bytes) {}
  uint32_t Read(int count) {
    uint32_t v = 0;
    for (int i = 0; i < count; ++i) {
      if (pos_ >= bytes_.size() * 8) {
        exhausted_ = true;
        return 0;
      }
      v = (v << 1) | ((bytes_[pos_ / 8] >> (7 - pos_ % 8)) & 1u);
      ++pos_;
    }
    return v;
  }
  bool Flag() { return Read(1) != 0; }
  bool exhausted() const { return exhausted_; }

 private:
  std::span<const uint8_t> bytes_;
  size_t pos_ = 0;
  bool exhausted_ = false;
};

constexpr uint8_t kVopCode = 0xB6;
constexpr uint8_t kVisualObjectCode = 0xB5;
constexpr uint8_t kUserDataCode = 0xB2;
constexpr uint32_t kFineGranularityScalable = 0x12;
constexpr uint32_t kExtendedPar = 0xF;
constexpr uint32_t kChroma420 = 1;
constexpr uint32_t kRectangular = 0;
constexpr uint32_t kCodingI = 0, kCodingP = 1;
// A live stream has a VOP every second or so; this many seconds between two is hostile, and
// each one is a loop turn and a sum in the library.
constexpr int kMostTimeBaseSeconds = 1024;

bool IsLayerCode(uint8_t code) {
  return (code & 0xF0) == 0x20;
}

// Bits of vop_time_increment: enough for resolution − 1, at least 1.
int TimeBits(uint32_t resolution) {
  int bits = 1;
  while (bits < 16 && (1u << bits) < resolution) ++bits;
  return bits;
}

// A loaded quantiser matrix: up to 64 values, ended early by a 0, which may not be first.
bool SkipMatrix(Bits& b) {
  for (int i = 0; i < 64; ++i) {
    const uint32_t v = b.Read(8);
    if (v == 0) return i > 0;
  }
  return true;
}

// video_object_layer() after its start code, ISO/IEC 14496-2 6.2.3:
//   random_accessible_vol:1 video_object_type_indication:8
//   is_object_layer_identifier:1 [verid:4 priority:3]
//   aspect_ratio_info:4 [par_width:8 par_height:8]
//   vol_control_parameters:1 [chroma_format:2 low_delay:1 vbv_parameters:1 [79 bits]]
//   shape:2 marker time_increment_resolution:16 marker fixed_vop_rate:1 [increment:n]
//   marker width:13 marker height:13 marker interlaced:1 obmc_disable:1
//   sprite_enable:1 (verid 1) or 2 not_8_bit:1 [quant_precision:4 bits_per_pixel:4]
//   quant_type:1 [load_intra:1 [matrix] load_nonintra:1 [matrix]]
//   [quarter_sample:1 (verid != 1)] complexity_estimation_disable:1
//   resync_marker_disable:1 data_partitioned:1 [reversible_vlc:1]
//   [newpred_enable:1 [3 bits] reduced_resolution_vop_enable:1 (verid != 1)] scalability:1
// A layer without its own verid takes that of its visual object (default 1).
HeaderRefusal ReadLayer(std::span<const uint8_t> body, uint32_t objectVerid,
                        Mpeg4HeaderCheck::Layer* layer) {
  Bits b(body);
  auto truncatedOr = [&](HeaderRefusal r) { return b.exhausted() ? HeaderRefusal::kTruncated : r; };
  b.Read(1);  // random_accessible_vol
  if (b.Read(8) == kFineGranularityScalable) return truncatedOr(HeaderRefusal::kObjectType);
  uint32_t verid = objectVerid;
  if (b.Flag()) {
    verid = b.Read(4);
    b.Read(3);  // priority
  }
  if (verid != 1 && verid != 2 && verid != 4 && verid != 5)
    return truncatedOr(HeaderRefusal::kVersion);
  const uint32_t aspect = b.Read(4);
  if (aspect == 0 || (aspect >= 6 && aspect < kExtendedPar))
    return truncatedOr(HeaderRefusal::kAspectRatio);
  if (aspect == kExtendedPar && (b.Read(8) == 0 || b.Read(8) == 0))
    return truncatedOr(HeaderRefusal::kAspectRatio);
  if (b.Flag()) {  // vol_control_parameters
    if (b.Read(2) != kChroma420) return truncatedOr(HeaderRefusal::kChromaFormat);
    b.Read(1);       // low_delay
    if (b.Flag()) {  // vbv_parameters, with their five markers
      const int fields[] = {15, 15, 15, 3, 11, 15};
      const bool markerAfter[] = {true, true, true, false, true, true};
      for (int i = 0; i < 6; ++i) {
        b.Read(fields[i]);
        if (markerAfter[i] && !b.Flag()) return truncatedOr(HeaderRefusal::kMarker);
      }
    }
  }
  if (b.Read(2) != kRectangular) return truncatedOr(HeaderRefusal::kShape);
  if (!b.Flag()) return truncatedOr(HeaderRefusal::kMarker);
  Mpeg4HeaderCheck::Layer l;
  l.timeResolution = b.Read(16);
  if (l.timeResolution == 0) return truncatedOr(HeaderRefusal::kTimeResolution);
  l.timeBits = TimeBits(l.timeResolution);
  if (!b.Flag()) return truncatedOr(HeaderRefusal::kMarker);
  if (b.Flag()) b.Read(l.timeBits);  // fixed_vop_rate, fixed_vop_time_increment
  for (int i = 0; i < 3; ++i) {      // marker width marker height marker
    if (!b.Flag()) return truncatedOr(HeaderRefusal::kMarker);
    if (i < 2) b.Read(13);
  }
  l.interlaced = b.Flag();
  b.Read(1);  // obmc_disable
  if (b.Read(verid == 1 ? 1 : 2) != 0) return truncatedOr(HeaderRefusal::kSprite);
  if (b.Flag()) {  // not_8_bit
    const uint32_t precision = b.Read(4);
    const uint32_t bitsPerPixel = b.Read(4);
    if (precision < 3 || precision > 9) return truncatedOr(HeaderRefusal::kQuantPrecision);
    if (bitsPerPixel < 4 || bitsPerPixel > 12) return truncatedOr(HeaderRefusal::kBitsPerPixel);
    l.quantBits = static_cast<int>(precision);
  }
  if (b.Flag()) {  // quant_type: MPEG matrices, perhaps loaded
    for (int m = 0; m < 2; ++m) {
      if (b.Flag() && !SkipMatrix(b)) return truncatedOr(HeaderRefusal::kQuantMatrix);
    }
  }
  if (verid != 1) b.Read(1);  // quarter_sample
  if (!b.Flag()) return truncatedOr(HeaderRefusal::kComplexity);
  b.Read(1);                // resync_marker_disable
  if (b.Flag()) b.Read(1);  // data_partitioned, reversible_vlc
  if (verid != 1) {
    if (b.Flag()) return truncatedOr(HeaderRefusal::kNewpred);
    l.reducedResolution = b.Flag();
  }
  if (b.Flag()) return truncatedOr(HeaderRefusal::kScalability);
  if (b.exhausted()) return HeaderRefusal::kTruncated;
  *layer = l;
  return HeaderRefusal::kNone;
}

// video_object_plane() after its start code, up to vop_fcode_forward, for the layers the
// check lets through (rectangular, no NEWPRED, no complexity estimation, no sprites):
//   vop_coding_type:2 modulo_time_base:'1'*'0' marker vop_time_increment:n marker
//   vop_coded:1 [vop_rounding_type:1 (P)] [vop_reduced_resolution:1 (I, P; if enabled)]
//   intra_dc_vlc_thr:3 [top_field_first:1 alternate_vertical_scan_flag:1 (interlaced)]
//   vop_quant:quant_precision [vop_fcode_forward:3 (P)]
HeaderRefusal ReadPicture(std::span<const uint8_t> body, const Mpeg4HeaderCheck::Layer& l) {
  Bits b(body);
  auto truncatedOr = [&](HeaderRefusal r) { return b.exhausted() ? HeaderRefusal::kTruncated : r; };
  const uint32_t type = b.Read(2);
  if (type != kCodingI && type != kCodingP) return truncatedOr(HeaderRefusal::kCodingType);
  int seconds = 0;
  while (b.Flag()) {
    if (++seconds > kMostTimeBaseSeconds) return truncatedOr(HeaderRefusal::kTimeBase);
  }
  if (b.exhausted()) return HeaderRefusal::kTruncated;
  if (!b.Flag()) return truncatedOr(HeaderRefusal::kMarker);
  if (b.Read(l.timeBits) >= l.timeResolution) return truncatedOr(HeaderRefusal::kTimeIncrement);
  if (!b.Flag()) return truncatedOr(HeaderRefusal::kMarker);
  if (!b.Flag()) return b.exhausted() ? HeaderRefusal::kTruncated : HeaderRefusal::kNone;
  if (type == kCodingP) b.Read(1);     // vop_rounding_type
  if (l.reducedResolution) b.Read(1);  // vop_reduced_resolution
  b.Read(3);                           // intra_dc_vlc_thr
  if (l.interlaced) b.Read(2);         // top_field_first, alternate_vertical_scan_flag
  if (b.Read(l.quantBits) == 0) return truncatedOr(HeaderRefusal::kQuantiser);
  if (type == kCodingP && b.Read(3) == 0) return truncatedOr(HeaderRefusal::kFcode);
  return b.exhausted() ? HeaderRefusal::kTruncated : HeaderRefusal::kNone;
}

// visual_object() after its start code: is_visual_object_identifier:1 [verid:4 priority:3].
uint32_t ReadObjectVerid(std::span<const uint8_t> body) {
  Bits b(body);
  const uint32_t verid = b.Flag() ? b.Read(4) : 1;
  return b.exhausted() ? 1 : verid;
}

}  // namespace

HeaderRefusal Mpeg4HeaderCheck::Check(std::span<const uint8_t> frame) {
  if (frame.size() < 4 || frame[0] != 0 || frame[1] != 0 || frame[2] != 1)
    return HeaderRefusal::kNoStartCode;
  std::optional<Layer> layer = layer_;
  uint32_t objectVerid = 1;
  bool picture = false;
  for (size_t i = 0; i + 3 < frame.size(); ++i) {
    // Start codes are byte aligned: 00 00 01 and the code.
    const void* one = std::memchr(frame.data() + i + 2, 1, frame.size() - i - 3);
    if (one == nullptr) break;
    i = static_cast<size_t>(static_cast<const uint8_t*>(one) - frame.data()) - 2;
    if (frame[i] != 0 || frame[i + 1] != 0) continue;
    const uint8_t code = frame[i + 3];
    const auto body = frame.subspan(i + 4);
    // Behind the VOP only user data may follow (no sender puts any there).
    if (picture && code != kUserDataCode) return HeaderRefusal::kPictures;
    if (code == kVisualObjectCode) {
      objectVerid = ReadObjectVerid(body);
    } else if (IsLayerCode(code)) {
      Layer next;
      const HeaderRefusal r = ReadLayer(body, objectVerid, &next);
      if (r != HeaderRefusal::kNone) return r;
      layer = next;
    } else if (code == kVopCode) {
      if (!layer) return HeaderRefusal::kNoLayer;
      const HeaderRefusal r = ReadPicture(body, *layer);
      if (r != HeaderRefusal::kNone) return r;
      picture = true;
    }
    i += 3;
  }
  layer_ = layer;
  return HeaderRefusal::kNone;
}

const char* HeaderRefusalName(HeaderRefusal refusal) {
  switch (refusal) {
    case HeaderRefusal::kNone:
      return "none";
    case HeaderRefusal::kNoStartCode:
      return "no start code";
    case HeaderRefusal::kPictures:
      return "pictures";
    case HeaderRefusal::kTruncated:
      return "truncated";
    case HeaderRefusal::kMarker:
      return "marker";
    case HeaderRefusal::kNoLayer:
      return "no layer";
    case HeaderRefusal::kObjectType:
      return "object type";
    case HeaderRefusal::kVersion:
      return "version";
    case HeaderRefusal::kAspectRatio:
      return "aspect ratio";
    case HeaderRefusal::kChromaFormat:
      return "chroma format";
    case HeaderRefusal::kShape:
      return "shape";
    case HeaderRefusal::kTimeResolution:
      return "time resolution";
    case HeaderRefusal::kSprite:
      return "sprite";
    case HeaderRefusal::kQuantPrecision:
      return "quant precision";
    case HeaderRefusal::kBitsPerPixel:
      return "bits per pixel";
    case HeaderRefusal::kQuantMatrix:
      return "quant matrix";
    case HeaderRefusal::kComplexity:
      return "complexity";
    case HeaderRefusal::kNewpred:
      return "newpred";
    case HeaderRefusal::kScalability:
      return "scalability";
    case HeaderRefusal::kCodingType:
      return "coding type";
    case HeaderRefusal::kTimeBase:
      return "time base";
    case HeaderRefusal::kTimeIncrement:
      return "time increment";
    case HeaderRefusal::kQuantiser:
      return "quantiser";
    case HeaderRefusal::kFcode:
      return "fcode";
  }
  return "?";
}

}  // namespace codec
