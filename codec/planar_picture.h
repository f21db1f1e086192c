// A picture as three planes, 4:2:0: full-size luma and half-size chroma in each direction
// (rounded up), rows top-down, as the decoder holds each decoded picture. A view: the bytes
// belong to whoever handed it over, and live as long as that owner says.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "codec/limits.h"

namespace codec {

struct PlanarPicture {
  std::span<const uint8_t> y;
  std::span<const uint8_t> u;
  std::span<const uint8_t> v;
  int32_t strideY = 0;  // bytes from one row to the next
  int32_t strideU = 0;
  int32_t strideV = 0;
  int32_t width = 0;
  int32_t height = 0;
};

// Bytes of one picture's three planes with rows of exactly width and (width + 1) / 2 bytes; 0
// for a size the adapter refuses.
constexpr size_t PlanarPictureBytes(int32_t width, int32_t height) {
  if (!IsAcceptedPictureSize(width, height)) return 0;
  const size_t chroma =
      static_cast<size_t>((width + 1) / 2) * static_cast<size_t>((height + 1) / 2);
  return static_cast<size_t>(width) * static_cast<size_t>(height) + 2 * chroma;
}

// Whether the size is one the adapter accepts and every row of every plane lies inside its
// span: what a reader of the picture relies on.
constexpr bool IsWholePicture(const PlanarPicture& p) {
  if (!IsAcceptedPictureSize(p.width, p.height)) return false;
  auto holds = [](std::span<const uint8_t> plane, int32_t stride, int32_t row, int32_t rows) {
    if (stride < row) return false;
    const size_t need =
        static_cast<size_t>(stride) * static_cast<size_t>(rows - 1) + static_cast<size_t>(row);
    return plane.size() >= need;
  };
  const int32_t chromaWidth = (p.width + 1) / 2;
  const int32_t chromaHeight = (p.height + 1) / 2;
  return holds(p.y, p.strideY, p.width, p.height) &&
         holds(p.u, p.strideU, chromaWidth, chromaHeight) &&
         holds(p.v, p.strideV, chromaWidth, chromaHeight);
}

// The picture as one block: luma, U and V one behind the other, every row exactly the plane's
// width (the planar 4:2:0 'I420' layout that drawing takes). Empty when the picture is not
// whole or its planes do not lie so.
constexpr std::span<const uint8_t> PackedPlanes(const PlanarPicture& p) {
  if (!IsWholePicture(p)) return {};
  const int32_t chromaWidth = (p.width + 1) / 2;
  if (p.strideY != p.width || p.strideU != chromaWidth || p.strideV != chromaWidth) return {};
  const size_t luma = static_cast<size_t>(p.width) * static_cast<size_t>(p.height);
  const size_t chroma = static_cast<size_t>(chromaWidth) * static_cast<size_t>((p.height + 1) / 2);
  if (p.u.data() != p.y.data() + luma || p.v.data() != p.u.data() + chroma) return {};
  return {p.y.data(), luma + 2 * chroma};
}

}  // namespace codec
