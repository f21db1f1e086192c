/*
 * Describes a picture to GDI and mirrors its rows in place; both functions work only on what the
 * caller passes and keep no state.
 */
#include "capture/frame_geometry.h"

#include <algorithm>

namespace capture {

BITMAPINFO FrameBitmapInfo(int width, int height, bool bUseRGB16) {
  BITMAPINFO info = {};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = bUseRGB16 ? 16 : 24;
  info.bmiHeader.biCompression = BI_RGB;
  info.bmiHeader.biSizeImage = static_cast<DWORD>(PictureBytes(width, height, bUseRGB16));
  return info;
}

bool FlipRows(std::span<uint8_t> frame, size_t rowBytes, int height) {
  if (rowBytes == 0 || height <= 0) return false;
  const size_t rows = static_cast<size_t>(height);
  // Dividing avoids the overflow that rows * rowBytes could hit. A partial row does not count: 10
  // bytes at 4 per row hold 2 rows, so height 3 is refused.
  if (frame.size() / rowBytes < rows) return false;
  // Swapped in place: no row buffer to obtain per frame.
  for (size_t i = 0; i < rows / 2; ++i) {
    uint8_t* top = frame.data() + i * rowBytes;
    uint8_t* bottom = frame.data() + (rows - 1 - i) * rowBytes;
    std::swap_ranges(top, top + rowBytes, bottom);
  }
  return true;
}

}  // namespace capture
