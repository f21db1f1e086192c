// PNG snapshots of windows with libpng's simplified writer.
#include <png.h>

#include <vector>

#include "platform/view/view.h"

namespace platform {

bool WriteWindowPng(HWND hwnd, const char* path) {
  if (path == nullptr) return false;
  const SurfaceCopy picture = ComposeWindow(hwnd);
  // A handle that names no window gives an empty picture, which ends here before libpng sees a
  // zero size.
  if (picture.width <= 0 || picture.height <= 0) return false;
  std::vector<uint8_t> rgb(static_cast<size_t>(picture.width) * picture.height * 3);
  for (size_t i = 0; i < picture.pixels.size(); ++i) {
    // Pixels are XRGB and the top byte is dropped: 0x00336699 becomes the bytes 33 66 99 in hex.
    const uint32_t p = picture.pixels[i];
    rgb[3 * i] = static_cast<uint8_t>(p >> 16);
    rgb[3 * i + 1] = static_cast<uint8_t>(p >> 8);
    rgb[3 * i + 2] = static_cast<uint8_t>(p);
  }
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(picture.width);
  image.height = static_cast<png_uint_32>(picture.height);
  image.format = PNG_FORMAT_RGB;
  // The 0 asks for no conversion, as the samples already have 8 bits; the positive stride means
  // top row first.
  const bool ok =
      png_image_write_to_file(&image, path, 0, rgb.data(), picture.width * 3, nullptr) != 0;
  png_image_free(&image);
  return ok;
}

}  // namespace platform
