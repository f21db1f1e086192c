#include "codec/vol_header.h"

#include "codec/bit_reader.h"
#include "codec/start_codes.h"

namespace codec {
namespace {

constexpr uint32_t kFineGranularityScalable = 0x12;
constexpr uint32_t kExtendedPar = 0xF;
constexpr uint32_t kChroma420 = 1;
constexpr uint32_t kRectangular = 0;

// Bits of vop_time_increment: enough for resolution - 1, at least 1.
int TimeBits(uint32_t resolution) {
  int bits = 1;
  while (bits < 16 && (1u << bits) < resolution) ++bits;
  return bits;
}

// A loaded quantiser matrix: up to 64 values, ended early by a 0, which may not be first.
bool SkipMatrix(BitReader& b) {
  for (int i = 0; i < 64; ++i) {
    if (b.Read(8) == 0) return i > 0;
  }
  return true;
}

}  // namespace

// video_object_layer() after its start code, ISO/IEC 14496-2 6.2.3:
//   random_accessible_vol:1 video_object_type_indication:8
//   is_object_layer_identifier:1 [verid:4 priority:3]
//   aspect_ratio_info:4 [par_width:8 par_height:8]
//   vol_control_parameters:1 [chroma_format:2 low_delay:1 vbv_parameters:1
//     [first_half_bit_rate:15 marker latter_half_bit_rate:15 marker
//      first_half_vbv_buffer_size:15 marker latter_half_vbv_buffer_size:3
//      first_half_vbv_occupancy:11 marker latter_half_vbv_occupancy:15 marker]]
//   shape:2 marker time_increment_resolution:16 marker fixed_vop_rate:1 [increment:n]
//   marker width:13 marker height:13 marker interlaced:1 obmc_disable:1
//   sprite_enable:1 (verid 1) or 2 not_8_bit:1 [quant_precision:4 bits_per_pixel:4]
//   quant_type:1 [load_intra:1 [matrix] load_nonintra:1 [matrix]]
//   [quarter_sample:1 (verid != 1)] complexity_estimation_disable:1
//   resync_marker_disable:1 data_partitioned:1 [reversible_vlc:1]
//   [newpred_enable:1 [3 bits] reduced_resolution_vop_enable:1 (verid != 1)] scalability:1
// Only a rectangular layer has a size, so shape must be 0 before the size is reached.
VolHeaderResult ParseVolHeader(std::span<const uint8_t> header, uint32_t objectVerid) {
  VolHeaderResult result;
  if (header.size() < 4 || header[0] != 0 || header[1] != 0 || header[2] != 1 ||
      !IsVolCode(header[3])) {
    result.refusal = HeaderRefusal::kNoStartCode;
    return result;
  }
  BitReader b(header.subspan(4));
  auto refuse = [&](HeaderRefusal r) {
    result.refusal = b.exhausted() ? HeaderRefusal::kTruncated : r;
    return result;
  };
  b.Read(1);  // random_accessible_vol
  if (b.Read(8) == kFineGranularityScalable) return refuse(HeaderRefusal::kObjectType);
  uint32_t verid = objectVerid;
  if (b.Flag()) {
    verid = b.Read(4);
    b.Read(3);  // priority
  }
  if (verid != 1 && verid != 2 && verid != 4 && verid != 5) return refuse(HeaderRefusal::kVersion);
  const uint32_t aspect = b.Read(4);
  if (aspect == 0 || (aspect >= 6 && aspect < kExtendedPar)) {
    return refuse(HeaderRefusal::kAspectRatio);
  }
  if (aspect == kExtendedPar && (b.Read(8) == 0 || b.Read(8) == 0)) {
    return refuse(HeaderRefusal::kAspectRatio);
  }
  if (b.Flag()) {  // vol_control_parameters
    if (b.Read(2) != kChroma420) return refuse(HeaderRefusal::kChromaFormat);
    b.Read(1);       // low_delay
    if (b.Flag()) {  // vbv_parameters, with their five markers
      constexpr int kFields[] = {15, 15, 15, 3, 11, 15};
      constexpr bool kMarkerAfter[] = {true, true, true, false, true, true};
      for (int i = 0; i < 6; ++i) {
        b.Read(kFields[i]);
        if (kMarkerAfter[i] && !b.Flag()) return refuse(HeaderRefusal::kMarker);
      }
    }
  }
  if (b.Read(2) != kRectangular) return refuse(HeaderRefusal::kShape);
  if (!b.Flag()) return refuse(HeaderRefusal::kMarker);
  VolHeader& h = result.header;
  h.timeResolution = b.Read(16);
  if (h.timeResolution == 0) return refuse(HeaderRefusal::kTimeResolution);
  h.timeBits = TimeBits(h.timeResolution);
  if (!b.Flag()) return refuse(HeaderRefusal::kMarker);
  if (b.Flag()) b.Read(h.timeBits);  // fixed_vop_rate, fixed_vop_time_increment
  if (!b.Flag()) return refuse(HeaderRefusal::kMarker);
  h.width = static_cast<int32_t>(b.Read(13));
  if (!b.Flag()) return refuse(HeaderRefusal::kMarker);
  h.height = static_cast<int32_t>(b.Read(13));
  if (!b.Flag()) return refuse(HeaderRefusal::kMarker);
  h.interlaced = b.Flag();
  b.Read(1);  // obmc_disable
  if (b.Read(verid == 1 ? 1 : 2) != 0) return refuse(HeaderRefusal::kSprite);
  if (b.Flag()) {  // not_8_bit
    const uint32_t precision = b.Read(4);
    const uint32_t bitsPerPixel = b.Read(4);
    if (precision < 3 || precision > 9) return refuse(HeaderRefusal::kQuantPrecision);
    if (bitsPerPixel < 4 || bitsPerPixel > 12) return refuse(HeaderRefusal::kBitsPerPixel);
    h.quantBits = static_cast<int>(precision);
  }
  if (b.Flag()) {  // quant_type: MPEG matrices, perhaps loaded
    for (int m = 0; m < 2; ++m) {
      if (b.Flag() && !SkipMatrix(b)) return refuse(HeaderRefusal::kQuantMatrix);
    }
  }
  if (verid != 1) b.Read(1);  // quarter_sample
  if (!b.Flag()) return refuse(HeaderRefusal::kComplexity);
  b.Read(1);                // resync_marker_disable
  if (b.Flag()) b.Read(1);  // data_partitioned, reversible_vlc
  if (verid != 1) {
    if (b.Flag()) return refuse(HeaderRefusal::kNewpred);
    h.reducedResolution = b.Flag();
  }
  if (b.Flag()) return refuse(HeaderRefusal::kScalability);
  if (b.exhausted()) result.refusal = HeaderRefusal::kTruncated;
  return result;
}

// visual_object() after its start code: is_visual_object_identifier:1 [verid:4 priority:3].
uint32_t ParseVisualObjectVerid(std::span<const uint8_t> body) {
  BitReader b(body);
  const uint32_t verid = b.Flag() ? b.Read(4) : 1;
  return b.exhausted() ? 1 : verid;
}

VolScan ScanVolHeaders(std::span<const uint8_t> frame) {
  VolScan scan;
  bool agree = true;
  uint32_t objectVerid = 1;
  for (auto sc = NextStartCode(frame); sc; sc = NextStartCode(frame, sc->offset + 4)) {
    if (sc->code == kVisualObjectCode) {
      objectVerid = ParseVisualObjectVerid(frame.subspan(sc->offset + 4));
      continue;
    }
    if (!IsVolCode(sc->code)) continue;
    ++scan.count;
    const VolHeaderResult vol = ParseVolHeader(frame.subspan(sc->offset), objectVerid);
    if (!vol) {
      scan.all_parsed = false;
      agree = false;
    } else if (!scan.info) {
      scan.info = vol.header;
    } else if (scan.info->width != vol.header.width || scan.info->height != vol.header.height) {
      agree = false;
    }
  }
  if (!agree) scan.info.reset();
  return scan;
}

}  // namespace codec
