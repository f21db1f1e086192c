// Bitmaps: creation from device-independent pixels and reading them back.
#include <algorithm>

#include "platform/gdi/device_context.h"
#include "platform/gdi/dib_format.h"
#include "platform/gdi/gdi.h"

using namespace platform::gdi;

// CreateCompatibleBitmap: a black display-format bitmap.
HBITMAP CreateCompatibleBitmap(HDC hdc, int width, int height) {
  if (!FindDc(hdc)) return nullptr;
  if (width <= 0 || height <= 0 || width > kMaxBitmapSide || height > kMaxBitmapSide)
    return nullptr;
  return AddObject(std::make_shared<BitmapObject>(width, height));
}

// CreateDIBitmap: a display-format bitmap, filled from device-independent pixels.
HBITMAP CreateDIBitmap(HDC hdc, const BITMAPINFOHEADER* header, DWORD init, const void* bits,
                       const BITMAPINFO* info, UINT usage) {
  if (header == nullptr || (hdc != nullptr && !FindDc(hdc))) return nullptr;
  // The size comes from header; a colour table plays no part at these depths.
  const auto size = ParseDibHeader(*header, kMaxBitmapSide);
  if (!size) return nullptr;
  auto bitmap = std::make_shared<BitmapObject>(size->width, size->height);
  if (init & CBM_INIT) {
    if (bits == nullptr || info == nullptr || usage != DIB_RGB_COLORS) return nullptr;
    const auto source = ParseDibHeader(info->bmiHeader, kMaxBitmapSide);
    if (!source || source->width != size->width) return nullptr;
    const auto* bytes = static_cast<const uint8_t*>(bits);
    const int rows = std::min(source->height, size->height);
    // Rows line up from the bottom, as device-independent bitmaps are read.
    for (int i = 0; i < rows; ++i) {
      const int y = size->height - 1 - i;       // top-down row in the bitmap
      const int srcY = source->height - 1 - i;  // top-down row in the source
      const uint8_t* src =
          bytes + source->RowBytes() * static_cast<size_t>(source->MemoryRow(srcY));
      DibRowToXrgb(src, source->bitCount,
                   bitmap->pixels.data() + static_cast<size_t>(y) * size->width, size->width);
    }
  }
  return AddObject(std::move(bitmap));
}

// GetDIBits: a bitmap's scan lines as device-independent pixels.
int GetDIBits(HDC hdc, HBITMAP handle, UINT start, UINT lines, LPVOID bits, BITMAPINFO* info,
              UINT usage) {
  if (!FindDc(hdc) || info == nullptr || usage != DIB_RGB_COLORS) return 0;
  auto bitmap = FindObjectAs<BitmapObject>(handle, ObjectKind::kBitmap);
  if (!bitmap) return 0;
  if (bits == nullptr) {
    // Asking for the size: fill the header as a 32-bit bottom-up picture.
    BITMAPINFOHEADER& h = info->bmiHeader;
    if (h.biSize < sizeof(BITMAPINFOHEADER)) return 0;
    h = {};
    h.biSize = sizeof(BITMAPINFOHEADER);
    h.biWidth = bitmap->width;
    h.biHeight = bitmap->height;
    h.biPlanes = 1;
    h.biBitCount = 32;
    h.biCompression = BI_RGB;
    h.biSizeImage = static_cast<DWORD>(static_cast<size_t>(bitmap->width) * bitmap->height * 4);
    return 1;
  }
  const auto target = ParseDibHeader(info->bmiHeader, kMaxBitmapSide);
  if (!target || target->width != bitmap->width) return 0;
  // Scan lines count from the bottom of both pictures.
  const int rows = std::min(target->height, bitmap->height);
  if (start >= static_cast<UINT>(rows)) return 0;
  const int count = static_cast<int>(std::min<UINT>(lines, static_cast<UINT>(rows) - start));
  auto* out = static_cast<uint8_t*>(bits);
  std::lock_guard lock(bitmap->mutex);
  for (int i = 0; i < count; ++i) {
    const int scan = static_cast<int>(start) + i;
    const int y = bitmap->height - 1 - scan;
    // Scan lines land packed from the start of bits, in the target's row order.
    const int outRow = target->bottomUp ? i : count - 1 - i;
    XrgbToDibRow(bitmap->pixels.data() + static_cast<size_t>(y) * bitmap->width, target->bitCount,
                 out + target->RowBytes() * static_cast<size_t>(outRow), target->width);
  }
  return count;
}
