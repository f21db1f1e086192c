/*
 * Builds the header whose image size the drawing code compares with the bytes it was handed.
 */
#include "display/picture_header.h"

#include "platform/vfw/drawdib.h"

namespace display {

BITMAPINFOHEADER PictureHeaderI420(int32_t width, int32_t height) {
  BITMAPINFOHEADER header{};
  header.biSize = sizeof(BITMAPINFOHEADER);
  header.biWidth = width;
  header.biHeight = height;
  header.biPlanes = 1;
  header.biBitCount = 12;
  header.biCompression = BI_I420;
  if (width > 0 && height > 0) {
    // Odd sizes round up: 5 x 3 gives 15 + 2 * (3 * 2) = 27 bytes.
    const int64_t chroma = static_cast<int64_t>((width + 1) / 2) * ((height + 1) / 2);
    header.biSizeImage = static_cast<DWORD>(static_cast<int64_t>(width) * height + 2 * chroma);
  }
  return header;
}

}  // namespace display
