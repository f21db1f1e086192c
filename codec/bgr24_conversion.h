// A decoded picture's planes turned into the 24-bit bottom-up BGR bitmap that the receiver
// draws (m_pDecodedImage). Done by libyuv, whose SIMD rows are several times cheaper than the
// library's own conversion, with the same coefficients (BT.601, studio range) and the same
// chroma sharing (each sample covers 2 x 2 pixels), so the two differ only by rounding.
#pragma once

#include <cstdint>
#include <span>

#include "codec/planar_picture.h"

namespace codec {

// Writes the picture into `bgr` as rows of width x 3 bytes, blue, green, red, the last row in
// memory the top of the picture. False, and nothing written, when the picture is not whole
// (IsWholePicture) or `bgr` cannot hold it.
[[nodiscard]] bool ConvertToBottomUpBgr24(const PlanarPicture& picture, std::span<uint8_t> bgr);

}  // namespace codec
