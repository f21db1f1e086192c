#include "platform/vfw/barcode.h"

#include <time.h>

#include <algorithm>
#include <array>

namespace platform {
namespace {

constexpr int kBlock = 16;
constexpr int kColumns = 11;
constexpr int kRows = 4;
constexpr int kBits = kColumns * kRows;  // 32 + 8 + 4
constexpr uint32_t kTail = 0b1010;

using Bits = std::array<bool, kBits>;

Bits Encode(uint32_t value) {
  Bits bits{};
  // Widened to 64 bits before the shift, or the top 12 bits of value would be lost. For value 1
  // the CRC is 0x07, so word is 0x107A.
  uint64_t word = (static_cast<uint64_t>(value) << 12) |
                  (static_cast<uint64_t>(BarcodeCrc8(value)) << 4) | kTail;
  for (int i = 0; i < kBits; ++i) bits[i] = (word >> (kBits - 1 - i)) & 1;
  return bits;
}

std::optional<uint32_t> Decode(const Bits& bits) {
  uint64_t word = 0;
  for (bool bit : bits) word = (word << 1) | (bit ? 1 : 0);
  uint32_t value = static_cast<uint32_t>(word >> 12);
  // An all-black area reads as value 0 with CRC 0, which match each other; only the tail rejects
  // it.
  if ((word & 0xF) != kTail) return std::nullopt;
  if (((word >> 4) & 0xFF) != BarcodeCrc8(value)) return std::nullopt;
  return value;
}

int Luma(int r, int g, int b) {
  return (299 * r + 587 * g + 114 * b) / 1000;
}

}  // namespace

uint32_t MonotonicMilliseconds() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  // Summed in 64 bits and cut only on return, so unsigned 32-bit differences stay right across the
  // wrap.
  uint64_t ms =
      static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
  return static_cast<uint32_t>(ms);
}

uint8_t BarcodeCrc8(uint32_t value) {
  uint8_t crc = 0;
  for (int shift = 24; shift >= 0; shift -= 8) {
    // For value 1 the three zero bytes leave crc at 0, then 0x01 shifts up to 0x80 in seven steps
    // and the eighth gives 0x07.
    crc ^= static_cast<uint8_t>(value >> shift);
    for (int i = 0; i < 8; ++i)
      crc = (crc & 0x80) ? static_cast<uint8_t>((crc << 1) ^ 0x07) : static_cast<uint8_t>(crc << 1);
  }
  return crc;
}

bool StampBarcode(std::span<uint8_t> frame, int width, int height, int bitCount, uint32_t value) {
  if (bitCount != 24 && bitCount != 16) return false;
  if (width < kBarcodeWidth || height < kBarcodeHeight) return false;
  const size_t bpp = static_cast<size_t>(bitCount / 8);
  const size_t rowBytes = static_cast<size_t>(width) * bpp;
  if (frame.size() < rowBytes * static_cast<size_t>(height)) return false;
  const Bits bits = Encode(value);
  for (int y = 0; y < kBarcodeHeight; ++y) {
    // Top-down picture row y is memory row height - 1 - y.
    uint8_t* row = frame.data() + rowBytes * static_cast<size_t>(height - 1 - y);
    for (int c = 0; c < kColumns; ++c) {
      // Picture row 20 in column 3 takes bits[1 * 11 + 3], that is bits[14].
      const bool on = bits[(y / kBlock) * kColumns + c];
      uint8_t* p = row + static_cast<size_t>(c * kBlock) * bpp;
      if (bpp == 3) {
        std::fill(p, p + kBlock * 3, on ? 0xFF : 0x00);
      } else {
        const uint16_t v = on ? 0x7FFF : 0x0000;
        for (int x = 0; x < kBlock; ++x) {
          p[2 * x] = static_cast<uint8_t>(v & 0xFF);
          p[2 * x + 1] = static_cast<uint8_t>(v >> 8);
        }
      }
    }
  }
  return true;
}

std::optional<uint32_t> ReadBarcode(std::span<const uint8_t> frame, int width, int height) {
  if (width < kBarcodeWidth || height < kBarcodeHeight) return std::nullopt;
  const size_t rowBytes = static_cast<size_t>(width) * 3;
  if (frame.size() < rowBytes * static_cast<size_t>(height)) return std::nullopt;
  Bits bits{};
  for (int i = 0; i < kBits; ++i) {
    // The 4-pixel margin keeps blurred block edges out of the mean. Bit 12 is column 1 of row 1,
    // so it samples x and y from 20 to 27.
    const int bx = (i % kColumns) * kBlock + 4;
    const int by = (i / kColumns) * kBlock + 4;
    int sum = 0;
    for (int y = by; y < by + 8; ++y) {
      const uint8_t* row = frame.data() + rowBytes * static_cast<size_t>(height - 1 - y);
      for (int x = bx; x < bx + 8; ++x) {
        const uint8_t* p = row + static_cast<size_t>(x) * 3;
        sum += Luma(p[2], p[1], p[0]);
      }
    }
    bits[i] = sum / 64 > 128;
  }
  return Decode(bits);
}

std::optional<uint32_t> ReadPlanarBarcode(std::span<const uint8_t> planes, int width, int height) {
  if (width < kBarcodeWidth || height < kBarcodeHeight) return std::nullopt;
  const size_t rowBytes = static_cast<size_t>(width);
  if (planes.size() < rowBytes * static_cast<size_t>(height)) return std::nullopt;
  Bits bits{};
  for (int i = 0; i < kBits; ++i) {
    const int bx = (i % kColumns) * kBlock + 4;
    const int by = (i / kColumns) * kBlock + 4;
    int sum = 0;
    for (int y = by; y < by + 8; ++y) {
      const uint8_t* row = planes.data() + rowBytes * static_cast<size_t>(y);
      for (int x = bx; x < bx + 8; ++x) sum += row[x];
    }
    bits[i] = sum / 64 > 128;
  }
  return Decode(bits);
}

std::optional<uint32_t> ReadBarcode(const SurfaceView& surface, const RECT& dest, int pictureWidth,
                                    int pictureHeight) {
  if (surface.pixels == nullptr || pictureWidth < kBarcodeWidth || pictureHeight < kBarcodeHeight)
    return std::nullopt;
  const int64_t dw = static_cast<int64_t>(dest.right) - dest.left;
  const int64_t dh = static_cast<int64_t>(dest.bottom) - dest.top;
  if (dw <= 0 || dh <= 0) return std::nullopt;
  Bits bits{};
  for (int i = 0; i < kBits; ++i) {
    // The inner 8 x 8 of the block, mapped into the destination rectangle.
    const int64_t px = (i % kColumns) * kBlock + 4;
    const int64_t py = (i / kColumns) * kBlock + 4;
    // For a 352-wide picture drawn 176 wide, block 0 gives x0 = 2 and x1 = 6, the end being
    // exclusive.
    int64_t x0 = dest.left + px * dw / pictureWidth;
    int64_t x1 = dest.left + (px + 8) * dw / pictureWidth;
    int64_t y0 = dest.top + py * dh / pictureHeight;
    int64_t y1 = dest.top + (py + 8) * dh / pictureHeight;
    // A strong shrink can map the samples to an empty range; one pixel is then read, which also
    // keeps the divisor below from being zero.
    if (x1 <= x0) x1 = x0 + 1;
    if (y1 <= y0) y1 = y0 + 1;
    // Only the sampled areas must lie on the surface; the rest of dest may be cut off.
    if (x0 < 0 || y0 < 0 || x1 > surface.width || y1 > surface.height) return std::nullopt;
    int64_t sum = 0;
    for (int64_t y = y0; y < y1; ++y) {
      const uint32_t* row = surface.pixels + y * surface.stride;
      for (int64_t x = x0; x < x1; ++x) {
        const uint32_t v = row[x];
        sum += Luma((v >> 16) & 0xFF, (v >> 8) & 0xFF, v & 0xFF);
      }
    }
    bits[i] = sum / ((x1 - x0) * (y1 - y0)) > 128;
  }
  return Decode(bits);
}

std::optional<uint32_t> ReadWindowBarcode(HWND hwnd, const RECT& dest, int pictureWidth,
                                          int pictureHeight) {
  // Only the barcode: a picture held back is drawn only where it is looked at.
  const auto extent = [](LONG from, LONG to, int part, int whole) {
    const int64_t span = static_cast<int64_t>(to) - from;
    const int64_t scaled = whole > 0 ? (part * span + whole - 1) / whole : span;
    return static_cast<LONG>(std::min<int64_t>(from + scaled + 1, to));
  };
  const RECT region{dest.left, dest.top, extent(dest.left, dest.right, kBarcodeWidth, pictureWidth),
                    extent(dest.top, dest.bottom, kBarcodeHeight, pictureHeight)};
  SurfaceLock lock(hwnd, region);
  return ReadBarcode(lock.view(), dest, pictureWidth, pictureHeight);
}

}  // namespace platform
