// 32-bit BGRx rows (libyuv's ARGB: bytes B, G, R, x) to RGB555 with the unused top bit
// clear, whatever the fourth byte holds. libyuv's own ARGBToARGB1555 copies the alpha's top
// bit there and has only an SSE2 row; this one takes eight pixels a step with AVX2 where the
// CPU has it, four with SSE2 else, the same bits as the portable loop.
#pragma once

#include <cstdint>

namespace platform::capture {

enum class Rgb555Kernel { kFastest, kPortable };

// Reads width pixels (4 bytes each) of bgrx, writes width pixels (2 bytes each) to rgb555.
void BgrxToRgb555Row(const uint8_t* bgrx, uint8_t* rgb555, int width,
                     Rgb555Kernel kernel = Rgb555Kernel::kFastest);

}  // namespace platform::capture
