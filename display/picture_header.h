// The bitmap header of a decoded picture as the receiver draws it: planar 4:2:0 ('I420',
// platform/vfw/drawdib.h), the layout the decoder writes its planes in, so the one
// conversion is the drawing's own, straight into the window.
#pragma once

#include <cstdint>

#include "platform/win/types.h"

namespace display {

// width x height, BI_I420, 12 bits, one plane, image size the planes' bytes (luma
// width x height, U and V (width + 1) / 2 x (height + 1) / 2 each); resolutions and colour
// counts 0. A size that is not positive gives an image size of 0, which nothing draws.
BITMAPINFOHEADER PictureHeaderI420(int32_t width, int32_t height);

}  // namespace display
