#include "platform/vfw/i420_source.h"

#include <libyuv/convert_argb.h>

#include "platform/vfw/drawdib.h"
#include "platform/win/window.h"

namespace platform::vfw {
namespace {

// The converter's alpha input: zero, so that the X byte comes out as surfaces keep it (a
// pixel reads the same whoever drew it) with no second pass to clear it. One row serves
// every row.
alignas(64) const uint8_t kZeroAlpha[kMaxWindowExtent] = {};

// count pixels, the first of them the first of its chroma pair.
void ConvertPairs(const uint8_t* y, const uint8_t* u, const uint8_t* v, uint32_t* out, int count) {
  libyuv::I422AlphaToARGBMatrix(y, 0, u, 0, v, 0, kZeroAlpha, 0, reinterpret_cast<uint8_t*>(out), 0,
                                &libyuv::kYuvI601Constants, count, 1, 0);
}

}  // namespace

std::optional<I420Layout> ParseI420Header(const BITMAPINFOHEADER& header, int maxSide) {
  if (header.biSize < sizeof(BITMAPINFOHEADER)) return std::nullopt;
  if (header.biCompression != BI_I420 || header.biPlanes != 1 || header.biBitCount != 12)
    return std::nullopt;
  if (header.biWidth <= 0 || header.biWidth > maxSide) return std::nullopt;
  if (header.biHeight == 0 || header.biHeight < -maxSide || header.biHeight > maxSide)
    return std::nullopt;
  I420Layout layout;
  layout.width = header.biWidth;
  layout.height = header.biHeight > 0 ? header.biHeight : -header.biHeight;
  // A size given short of the planes says the buffer is: nothing is read past it.
  if (header.biSizeImage != 0 && header.biSizeImage < layout.Bytes()) return std::nullopt;
  return layout;
}

void I420RowToXrgb(const I420Layout& layout, const uint8_t* bits, int row, int x, int count,
                   uint32_t* out) {
  if (count <= 0) return;
  const uint8_t* y = bits + static_cast<size_t>(row) * static_cast<size_t>(layout.width);
  const uint8_t* u = bits + layout.LumaBytes() +
                     static_cast<size_t>(row / 2) * static_cast<size_t>(layout.ChromaWidth());
  const uint8_t* v = u + layout.ChromaBytes();
  if (x % 2 != 0) {
    // The second pixel of a pair: alone, so that the rest start on a pair.
    ConvertPairs(y + x, u + x / 2, v + x / 2, out, 1);
    ++x, ++out, --count;
    if (count == 0) return;
  }
  ConvertPairs(y + x, u + x / 2, v + x / 2, out, count);
}

}  // namespace platform::vfw
