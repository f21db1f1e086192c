// The bitmap header of a decoded picture: 24-bit, bottom-up rows without gaps, the form the
// decoder writes and every received picture is drawn in.
#pragma once

#include <cstdint>

#include "platform/win/types.h"

namespace display {

// width x height, 24 bits, uncompressed, positive height (bottom-up), image size
// width x height x 3; resolutions and colour counts 0.
BITMAPINFOHEADER PictureHeader24(int32_t width, int32_t height);

}  // namespace display
