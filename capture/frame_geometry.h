// The shapes of a captured frame: row and picture sizes, the name strip at the bottom of
// the picture, the buffer that holds one frame, the capture's frame period. Frames are rows
// without gaps, bottom-up, 24-bit BGR or 16-bit RGB555.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "platform/win/types.h"

namespace capture {

// The smallest frame buffer: one 4CIF picture (704 x 576) at 24 bits, the buffer the
// control has always had.
inline constexpr size_t kMinFrameBufBytes = 704 * 576 * 3;

constexpr int BytesPerPixel(bool bUseRGB16) {
  return bUseRGB16 ? 2 : 3;
}

constexpr size_t RowBytes(int width, bool bUseRGB16) {
  return width > 0 ? static_cast<size_t>(width) * static_cast<size_t>(BytesPerPixel(bUseRGB16)) : 0;
}

constexpr size_t PictureBytes(int width, int height, bool bUseRGB16) {
  return height > 0 ? RowBytes(width, bUseRGB16) * static_cast<size_t>(height) : 0;
}

// The frame buffer for a picture: never less than kMinFrameBufBytes, and large enough for
// the picture at 24 bits, so a 16CIF picture fits as well as the smaller ones.
constexpr size_t FrameBufferBytes(int width, int height) {
  const size_t need = PictureBytes(width, height, false);
  return need < kMinFrameBufBytes ? kMinFrameBufBytes : need;
}

// The frame period the capture is asked for: 25 frames a second at 16 bits, 10 at 24.
constexpr int32_t CaptureFramePeriodUs(bool bUseRGB16) {
  return bUseRGB16 ? 40000 : 100000;
}

// Rows of the name strip: height / 8 below a width of 352, else height / 15.
constexpr int NameStripRows(int width, int height) {
  if (height <= 0) return 0;
  return width < 352 ? height / 8 : height / 15;
}

// Height of the name's font: 18 below a width of 352, else 20.
constexpr int NameFontHeight(int width) {
  return width < 352 ? 18 : 20;
}

// The bitmap header of a frame: positive height (bottom-up), 24 or 16 bits, BI_RGB, and
// the image size of the whole picture.
BITMAPINFO FrameBitmapInfo(int width, int height, bool bUseRGB16);

// Turns a picture upside down in place by swapping row i with row height - 1 - i; the
// middle row of an odd height stays. False, with nothing changed, when frame is shorter
// than the picture or the sizes are not positive.
bool FlipRows(std::span<uint8_t> frame, size_t rowBytes, int height);

}  // namespace capture
