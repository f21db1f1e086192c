// The local picture: the captured frame, as captured, stretched over the preview rectangle
// of the preview device context.
#pragma once

#include <cstdint>
#include <span>

#include "platform/win/types.h"

namespace capture {

// Draws the whole bottom-up frame (width x height, 24-bit or RGB555) into hdc at
// (rc.left, rc.top) with width rc.right and height rc.bottom, through the drawing handle
// hdd, which keeps its set-up from frame to frame until it is ended or closed. Results of the
// drawing calls are not examined. Nothing is drawn without a DC, a handle, or a frame that holds
// the picture.
void PaintPreview(HDRAWDIB hdd, HDC hdc, const RECT& rc, std::span<const uint8_t> frame, int width,
                  int height, bool bUseRGB16);

}  // namespace capture
