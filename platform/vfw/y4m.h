// YUV4MPEG2 stream headers, and the conversion of its 4:2:0 pictures into frames.
//
//   "YUV4MPEG2" { ' ' tag } '\n'     stream header; W<width> and H<height> required,
//                                    C<colourspace> one of 420, 420jpeg, 420paldv, 420mpeg2
//                                    (absent means 420), XCOLORRANGE=FULL full-range luma
//   { "FRAME" { ' ' tag } '\n'  Y plane, U plane, V plane }   each plane rows top-down
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "platform/vfw/capture_driver.h"

namespace platform::capture {

struct Y4mHeader {
  int width = 0;
  int height = 0;
  bool fullRange = false;

  // Bytes of one picture: the Y plane and two quarter-size chroma planes, rounded up.
  size_t PictureBytes() const;
};

// Parses the stream header line (without its '\n'); nothing for any other line, a
// missing or out-of-range size or a colourspace other than 4:2:0.
std::optional<Y4mHeader> ParseY4mHeader(std::string_view line);

// True for a frame header line ("FRAME" with optional tags, without its '\n').
bool IsY4mFrameLine(std::string_view line);

// Converts one 4:2:0 picture of header's size into a bottom-up frame of the same size at
// 24 or 16 bits (BT.601). False when a span is too short or the depth is another.
bool ConvertY4mPicture(const Y4mHeader& header, std::span<const uint8_t> picture, int bitCount,
                       std::span<uint8_t> frame);

}  // namespace platform::capture
