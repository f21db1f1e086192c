/*
 * Checks bitmap headers and converts single pixel rows between device-independent bytes and 32-bit
 * XRGB words. A caller parses the header first, takes row size and memory order from the resulting
 * DibFormat, then passes rows one at a time with its bitCount. The row functions check neither
 * pointers nor lengths, so both buffers must hold width pixels.
 */
#include "platform/gdi/dib_format.h"

namespace platform::gdi {

std::optional<DibFormat> ParseDibHeader(const BITMAPINFOHEADER& header, int maxSide) {
  if (header.biSize < sizeof(BITMAPINFOHEADER)) return std::nullopt;
  if (header.biCompression != BI_RGB) return std::nullopt;
  if (header.biPlanes != 1) return std::nullopt;
  if (header.biBitCount != 16 && header.biBitCount != 24 && header.biBitCount != 32)
    return std::nullopt;
  if (header.biWidth <= 0 || header.biWidth > maxSide) return std::nullopt;
  // The sign carries the row order: -480 gives height 480 with bottomUp false. Bounding the value
  // first keeps the negation below from overflowing.
  if (header.biHeight == 0 || header.biHeight < -maxSide || header.biHeight > maxSide)
    return std::nullopt;
  DibFormat f;
  f.width = header.biWidth;
  f.height = header.biHeight > 0 ? header.biHeight : -header.biHeight;
  f.bitCount = header.biBitCount;
  f.bottomUp = header.biHeight > 0;
  return f;
}

void DibRowToXrgb(const uint8_t* src, int bitCount, uint32_t* dst, int width) {
  switch (bitCount) {
    case 24:
      for (int x = 0; x < width; ++x, src += 3)
        dst[x] = static_cast<uint32_t>(src[0]) | (static_cast<uint32_t>(src[1]) << 8) |
                 (static_cast<uint32_t>(src[2]) << 16);
      break;
    case 16:
      for (int x = 0; x < width; ++x, src += 2) {
        const uint32_t v = static_cast<uint32_t>(src[0]) | (static_cast<uint32_t>(src[1]) << 8);
        // Five bits widen to eight by repeating the top ones: 0x10 becomes 0x84, and 0x84 >> 3 is
        // 0x10 again.
        const uint32_t r = (v >> 10) & 0x1F, g = (v >> 5) & 0x1F, b = v & 0x1F;
        // Widening by bit replication makes the way back exact.
        dst[x] =
            (((r << 3) | (r >> 2)) << 16) | (((g << 3) | (g >> 2)) << 8) | ((b << 3) | (b >> 2));
      }
      break;
    case 32:
      for (int x = 0; x < width; ++x, src += 4)
        dst[x] = static_cast<uint32_t>(src[0]) | (static_cast<uint32_t>(src[1]) << 8) |
                 (static_cast<uint32_t>(src[2]) << 16);
      break;
    // Any other depth leaves dst untouched.
    default:
      break;
  }
}

void XrgbToDibRow(const uint32_t* src, int bitCount, uint8_t* dst, int width) {
  switch (bitCount) {
    case 24:
      for (int x = 0; x < width; ++x, dst += 3) {
        dst[0] = static_cast<uint8_t>(src[x]);
        dst[1] = static_cast<uint8_t>(src[x] >> 8);
        dst[2] = static_cast<uint8_t>(src[x] >> 16);
      }
      break;
    case 16:
      for (int x = 0; x < width; ++x, dst += 2) {
        const uint32_t v = src[x];
        // Each channel keeps its top five bits: 0x00FF8000 gives 31, 16 and 0, so w is 0x7E00,
        // stored as bytes 00 7E.
        const uint16_t w = static_cast<uint16_t>((((v >> 19) & 0x1F) << 10) |
                                                 (((v >> 11) & 0x1F) << 5) | ((v >> 3) & 0x1F));
        dst[0] = static_cast<uint8_t>(w & 0xFF);
        dst[1] = static_cast<uint8_t>(w >> 8);
      }
      break;
    case 32:
      for (int x = 0; x < width; ++x, dst += 4) {
        dst[0] = static_cast<uint8_t>(src[x]);
        dst[1] = static_cast<uint8_t>(src[x] >> 8);
        dst[2] = static_cast<uint8_t>(src[x] >> 16);
        dst[3] = 0;
      }
      break;
    default:
      break;
  }
}

}  // namespace platform::gdi
