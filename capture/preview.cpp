/*
 * Stretches one bottom-up frame over a rectangle of a device context through DrawDib, after
 * checking that the frame is large enough.
 */
#include "capture/preview.h"

#include "capture/frame_geometry.h"
#include "platform/vfw/drawdib.h"

namespace capture {

void PaintPreview(HDRAWDIB hdd, HDC hdc, const RECT& rc, std::span<const uint8_t> frame, int width,
                  int height, bool bUseRGB16) {
  if (hdd == nullptr || hdc == nullptr) return;
  if (frame.size() < PictureBytes(width, height, bUseRGB16)) return;
  BITMAPINFO info = FrameBitmapInfo(width, height, bUseRGB16);
  // The third and fourth arguments are a size: rc {10, 10, 160, 120} fills x 10 to 169.
  DrawDibBegin(hdd, hdc, rc.right, rc.bottom, &info.bmiHeader, width, height, 0);
  DrawDibDraw(hdd, hdc, rc.left, rc.top, rc.right, rc.bottom, &info.bmiHeader,
              const_cast<uint8_t*>(frame.data()), 0, 0, width, height, 0);
}

}  // namespace capture
