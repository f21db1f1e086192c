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

}  // namespace codec
