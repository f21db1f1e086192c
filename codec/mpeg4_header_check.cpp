#include "codec/mpeg4_header_check.h"

#include "codec/bit_reader.h"
#include "codec/start_codes.h"

namespace codec {
namespace {

constexpr uint32_t kCodingI = 0, kCodingP = 1;
// A live stream has a VOP every second or so; this many seconds between two is hostile, and
// each one is a loop turn and a sum in the library.
constexpr int kMostTimeBaseSeconds = 1024;

// video_object_plane() after its start code, up to vop_fcode_forward, for the layers the
// check lets through (rectangular, no NEWPRED, no complexity estimation, no sprites):
//   vop_coding_type:2 modulo_time_base:'1'*'0' marker vop_time_increment:n marker
//   vop_coded:1 [vop_rounding_type:1 (P)] [vop_reduced_resolution:1 (I, P; if enabled)]
//   intra_dc_vlc_thr:3 [top_field_first:1 alternate_vertical_scan_flag:1 (interlaced)]
//   vop_quant:quant_precision [vop_fcode_forward:3 (P)]
HeaderRefusal ReadPicture(std::span<const uint8_t> body, const VolHeader& l) {
  BitReader b(body);
  auto refuse = [&](HeaderRefusal r) { return b.exhausted() ? HeaderRefusal::kTruncated : r; };
  const uint32_t type = b.Read(2);
  if (type != kCodingI && type != kCodingP) return refuse(HeaderRefusal::kCodingType);
  int seconds = 0;
  while (b.Flag()) {
    if (++seconds > kMostTimeBaseSeconds) return refuse(HeaderRefusal::kTimeBase);
  }
  if (b.exhausted()) return HeaderRefusal::kTruncated;
  if (!b.Flag()) return refuse(HeaderRefusal::kMarker);
  if (b.Read(l.timeBits) >= l.timeResolution) return refuse(HeaderRefusal::kTimeIncrement);
  if (!b.Flag()) return refuse(HeaderRefusal::kMarker);
  if (!b.Flag()) return refuse(HeaderRefusal::kNone);  // vop_coded 0: nothing follows
  if (type == kCodingP) b.Read(1);                     // vop_rounding_type
  if (l.reducedResolution) b.Read(1);                  // vop_reduced_resolution
  b.Read(3);                                           // intra_dc_vlc_thr
  if (l.interlaced) b.Read(2);  // top_field_first, alternate_vertical_scan_flag
  if (b.Read(l.quantBits) == 0) return refuse(HeaderRefusal::kQuantiser);
  if (type == kCodingP && b.Read(3) == 0) return refuse(HeaderRefusal::kFcode);
  return refuse(HeaderRefusal::kNone);
}

}  // namespace

HeaderRefusal Mpeg4HeaderCheck::Check(std::span<const uint8_t> frame) {
  if (frame.size() < 4 || frame[0] != 0 || frame[1] != 0 || frame[2] != 1)
    return HeaderRefusal::kNoStartCode;
  std::optional<VolHeader> layer = layer_;
  uint32_t objectVerid = 1;
  bool picture = false;
  for (auto sc = NextStartCode(frame); sc; sc = NextStartCode(frame, sc->offset + 4)) {
    const uint8_t code = sc->code;
    // Behind the VOP only user data may follow (no sender puts any there).
    if (picture && code != kUserDataCode) return HeaderRefusal::kPictures;
    if (code == kVisualObjectCode) {
      objectVerid = ParseVisualObjectVerid(frame.subspan(sc->offset + 4));
    } else if (IsVolCode(code)) {
      const VolHeaderResult vol = ParseVolHeader(frame.subspan(sc->offset), objectVerid);
      if (!vol) return vol.refusal;
      if (vol.header.width != width_ || vol.header.height != height_) {
        return HeaderRefusal::kPictureSize;
      }
      layer = vol.header;
    } else if (code == kVopCode) {
      if (!layer) return HeaderRefusal::kNoLayer;
      const HeaderRefusal r = ReadPicture(frame.subspan(sc->offset + 4), *layer);
      if (r != HeaderRefusal::kNone) return r;
      picture = true;
    }
  }
  layer_ = layer;
  return HeaderRefusal::kNone;
}

}  // namespace codec
