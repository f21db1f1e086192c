// The decoded picture's last step: the decoder's planar 4:2:0 picture turned into the 24-bit
// bottom-up BGR bitmap that the receiver draws (m_pDecodedImage). Done by libyuv, whose SIMD
// rows are several times cheaper than the library's own conversion, with the same
// coefficients (BT.601, studio range) and the same chroma sharing (each sample covers 2 x 2
// pixels), so the two differ only by rounding.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace codec {

// A picture of three planes, full-size luma and half-size chroma in each direction (rounded
// up), as the decoder holds it. The planes belong to whoever handed them over.
struct PlanarPicture {
  const uint8_t* y = nullptr;
  const uint8_t* u = nullptr;
  const uint8_t* v = nullptr;
  int32_t strideY = 0;  // bytes from one row to the next
  int32_t strideU = 0;
  int32_t strideV = 0;
};

// Writes the width x height picture into `bgr` as rows of width x 3 bytes, blue, green, red,
// the last row in memory the top of the picture. False, and nothing written, when a plane is
// missing, a stride is shorter than its row, or `bgr` cannot hold the picture.
[[nodiscard]] bool ConvertToBottomUpBgr24(const PlanarPicture& picture, int32_t width,
                                          int32_t height, std::span<uint8_t> bgr);

}  // namespace codec
