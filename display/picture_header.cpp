/*
 * Builds the header for a 24-bit picture, forming the image size in 64 bits: 352 x 288 x 3 gives
 * 304128.
 */
#include "display/picture_header.h"

namespace display {

BITMAPINFOHEADER PictureHeader24(int32_t width, int32_t height) {
  BITMAPINFOHEADER header{};
  header.biSize = sizeof(BITMAPINFOHEADER);
  header.biWidth = width;
  header.biHeight = height;
  header.biPlanes = 1;
  header.biBitCount = 24;
  header.biCompression = BI_RGB;
  header.biSizeImage = static_cast<DWORD>(static_cast<int64_t>(width) * height * 3);
  return header;
}

}  // namespace display
