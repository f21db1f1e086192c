// Device-independent bitmap formats and row conversions to and from 32-bit XRGB.
// Rows have no gaps (width x bytes per pixel).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "platform/win/types.h"

namespace platform::gdi {

struct DibFormat {
  int width = 0;
  int height = 0;  // rows, always positive
  int bitCount = 0;
  bool bottomUp = true;

  size_t RowBytes() const { return static_cast<size_t>(width) * static_cast<size_t>(bitCount / 8); }
  size_t ImageBytes() const { return RowBytes() * static_cast<size_t>(height); }
  // Memory row of top-down picture row y.
  int MemoryRow(int y) const { return bottomUp ? height - 1 - y : y; }
};

// The format a header describes: BI_RGB at 16 (RGB555), 24 or 32 bits, a size of at most
// maxSide on each side. Nothing for anything else (and for a header shorter than 40).
std::optional<DibFormat> ParseDibHeader(const BITMAPINFOHEADER& header, int maxSide = 16384);

// One row of width pixels.
void DibRowToXrgb(const uint8_t* src, int bitCount, uint32_t* dst, int width);
void XrgbToDibRow(const uint32_t* src, int bitCount, uint8_t* dst, int width);

}  // namespace platform::gdi
