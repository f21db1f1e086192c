// Reading the picture size from the video-object-layer headers of an MPEG-4 frame. The
// decoder adapter uses it to refuse a stream of another size before the library sees it;
// tests use it to check that key frames carry the size.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

namespace codec {

struct VolInfo {
  int32_t width;
  int32_t height;
  uint32_t time_increment_resolution;
};

// Parses the header that follows a video-object-layer start code (00 00 01 2x); `header`
// begins with the start code. nullopt when the header is truncated, malformed, or describes
// a non-rectangular layer (which has no picture size).
std::optional<VolInfo> ParseVolHeader(std::span<const uint8_t> header);

// What a frame says about its picture size.
struct VolScan {
  int count = 0;  // video-object-layer start codes found
  // Every one of them parsed and gave this size; nullopt when count is 0 or they disagree.
  std::optional<VolInfo> info;
  bool all_parsed = true;  // false when any header was truncated or malformed
};

// Finds every byte-aligned video-object-layer start code in `frame` and parses each.
VolScan ScanVolHeaders(std::span<const uint8_t> frame);

// True when `frame` starts with a visual-object-sequence, visual-object or VOL start code,
// i.e. it carries its own stream headers in front.
bool StartsWithStreamHeaders(std::span<const uint8_t> frame);

}  // namespace codec
