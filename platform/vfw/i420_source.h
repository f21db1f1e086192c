// The planar 4:2:0 source that DrawDibDraw takes ('I420', the format a receiver's decoder
// writes): where its planes lie in the caller's buffer, and its rows turned into the
// surfaces' XRGB.
//
// The buffer holds the luma plane, width x height bytes, then U and V, each
// (width + 1) / 2 x (height + 1) / 2 bytes; every plane's rows have no gaps and run top-down
// whatever the sign of the header's height, as Windows' YUV formats do. Each chroma sample
// covers 2 x 2 pixels.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "platform/win/types.h"

namespace platform::vfw {

struct I420Layout {
  int width = 0;
  int height = 0;

  int ChromaWidth() const { return (width + 1) / 2; }
  int ChromaHeight() const { return (height + 1) / 2; }
  size_t LumaBytes() const { return static_cast<size_t>(width) * static_cast<size_t>(height); }
  size_t ChromaBytes() const {
    return static_cast<size_t>(ChromaWidth()) * static_cast<size_t>(ChromaHeight());
  }
  size_t Bytes() const { return LumaBytes() + 2 * ChromaBytes(); }
};

// The layout an 'I420' header describes: 12 bits, one plane, a size of at most maxSide on
// each side, and an image size of 0 (not given) or at least the planes' bytes. Nothing for
// anything else.
std::optional<I420Layout> ParseI420Header(const BITMAPINFOHEADER& header, int maxSide);

// Writes `count` pixels of picture row `row` (from the top), from column `x` on, to `out` as
// XRGB with a zero X byte, by BT.601 studio range, each pixel with the chroma of its own
// 2 x 2 block. The caller keeps row, x and count inside the picture, and count within
// kMaxWindowExtent.
void I420RowToXrgb(const I420Layout& layout, const uint8_t* bits, int row, int x, int count,
                   uint32_t* out);

}  // namespace platform::vfw
