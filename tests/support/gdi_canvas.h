// Helpers for tests that draw through GDI: DIB headers, a memory canvas, and what changed on it.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "platform/gdi/gdi.h"

namespace velmora::test {

inline BITMAPINFO DibInfo(int width, int height, int bits) {
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = static_cast<WORD>(bits);
  info.bmiHeader.biCompression = BI_RGB;
  info.bmiHeader.biSizeImage =
      static_cast<DWORD>(width * (height < 0 ? -height : height) * bits / 8);
  return info;
}

// A memory DC with its own bitmap filled with one colour; pixels read back top-down.
class Canvas {
 public:
  Canvas(int width, int height, COLORREF fill) : width_(width), height_(height) {
    dc_ = CreateCompatibleDC(nullptr);
    bitmap_ = CreateCompatibleBitmap(dc_, width, height);
    old_ = SelectObject(dc_, bitmap_);
    HBRUSH brush = CreateSolidBrush(fill);
    RECT all{0, 0, width, height};
    FillRect(dc_, &all, brush);
    DeleteObject(brush);
  }
  ~Canvas() {
    SelectObject(dc_, old_);
    DeleteObject(bitmap_);
    DeleteDC(dc_);
  }
  Canvas(const Canvas&) = delete;
  Canvas& operator=(const Canvas&) = delete;

  HDC dc() const { return dc_; }
  HBITMAP bitmap() const { return bitmap_; }
  int width() const { return width_; }
  int height() const { return height_; }

  // 0x00RRGGBB per pixel, rows top-down.
  std::vector<uint32_t> Pixels() const {
    BITMAPINFO info = DibInfo(width_, -height_, 32);
    std::vector<uint32_t> out(static_cast<size_t>(width_) * height_);
    EXPECT_EQ(GetDIBits(dc_, bitmap_, 0, height_, out.data(), &info, DIB_RGB_COLORS), height_);
    for (auto& p : out) p &= 0x00FFFFFF;
    return out;
  }

 private:
  int width_, height_;
  HDC dc_;
  HBITMAP bitmap_;
  HGDIOBJ old_;
};

// Bounding box of the pixels that satisfy pred; empty (left >= right) when none do.
template <typename Pred>
RECT BoxOf(const std::vector<uint32_t>& pixels, int width, Pred pred) {
  RECT box{1 << 30, 1 << 30, -(1 << 30), -(1 << 30)};
  const int height = static_cast<int>(pixels.size()) / width;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      if (pred(pixels[y * width + x])) {
        box.left = std::min<LONG>(box.left, x);
        box.top = std::min<LONG>(box.top, y);
        box.right = std::max<LONG>(box.right, x + 1);
        box.bottom = std::max<LONG>(box.bottom, y + 1);
      }
  return box;
}

inline uint32_t Xrgb(COLORREF c) {
  return static_cast<uint32_t>(GetRValue(c)) << 16 | static_cast<uint32_t>(GetGValue(c)) << 8 |
         GetBValue(c);
}

}  // namespace velmora::test
