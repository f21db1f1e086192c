// The one reader of MPEG-4 video-object-layer headers: the picture size and what the VOP
// headers after it are read with, or the first field for which the header is refused. The
// decoder's header check reads every layer header with it; tests use it to check that key
// frames carry the picture size.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "codec/header_refusal.h"

namespace codec {

// What a layer header says that matters here.
struct VolHeader {
  int32_t width = 0;
  int32_t height = 0;
  uint32_t timeResolution = 0;  // vop_time_increment_resolution, ticks a second
  int timeBits = 0;             // bits of vop_time_increment
  int quantBits = 5;            // bits of vop_quant
  bool interlaced = false;
  bool reducedResolution = false;  // reduced_resolution_vop_enable
};

// A layer header read, or why it is refused.
struct VolHeaderResult {
  VolHeader header;  // meaningful only when refusal is kNone
  HeaderRefusal refusal = HeaderRefusal::kNone;
  explicit operator bool() const { return refusal == HeaderRefusal::kNone; }
};

// Reads the header that begins with its start code (00 00 01 2x) at the start of `header`,
// to its end or to the end of the span. `objectVerid` is the verid of the visual object it
// belongs to (1 when there is no visual-object header), which a layer without a verid of its
// own takes.
VolHeaderResult ParseVolHeader(std::span<const uint8_t> header, uint32_t objectVerid = 1);

// The visual_object_verid of a visual-object header's body (the bytes after its start code):
// 1 unless it names one.
uint32_t ParseVisualObjectVerid(std::span<const uint8_t> body);

// What a frame says about its picture size.
struct VolScan {
  int count = 0;  // video-object-layer start codes found
  // Every one of them was read and gave this size; nullopt when count is 0 or they disagree.
  std::optional<VolHeader> info;
  bool all_parsed = true;  // false when any of them was refused
};

// Finds every video-object-layer header in `frame` and reads each.
VolScan ScanVolHeaders(std::span<const uint8_t> frame);

}  // namespace codec
