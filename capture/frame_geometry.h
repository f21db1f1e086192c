// The shapes of a captured frame that the pipeline and the sender agree on: row and
// picture sizes, the name strip at the bottom of the picture, the buffer that holds one
// frame and the packet buffer it is encoded into. Frames are rows without gaps, bottom-up,
// 24-bit BGR or 16-bit RGB555.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "codec/limits.h"
#include "net/wire_format.h"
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

// The packet buffer for a picture: the datagram header and name block, then the space the
// encoder writes the frame into; never less than the datagram format's buffer size.
constexpr size_t PacketBufferBytes(int width, int height) {
  const size_t need =
      net::kHeaderSize + net::kNameBlockSize + codec::EncoderOutputCapacity(width, height);
  return need < net::kBufferSize ? net::kBufferSize : need;
}

// The frame period the capture is asked for: 25 frames a second at 16 bits, 10 at 24.
constexpr int32_t CaptureFramePeriodUs(bool bUseRGB16) {
  return bUseRGB16 ? 40000 : 100000;
}

// The period at which the sender expects to take frames: the frame rate's, or the capture's
// when that is slower.
constexpr int32_t ExpectedSendPeriodUs(int32_t nFrameRate, bool bUseRGB16) {
  const int32_t rate = nFrameRate > 0 ? nFrameRate : 1;
  const int32_t period = 1000000 / rate;
  return period > CaptureFramePeriodUs(bUseRGB16) ? period : CaptureFramePeriodUs(bUseRGB16);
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
