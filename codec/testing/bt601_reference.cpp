/*
 * Converts between packed 4:2:0 planes and bottom-up BGR in double arithmetic. Both directions
 * size the planes through PlanarBytes420 and return an empty vector for a bad size or a short
 * input. Planes are walked top-down while the BGR row is addressed as h - 1 - row, and a pixel
 * finds its chroma sample at (row / 2) * cw + col / 2.
 */
#include "codec/testing/bt601_reference.h"

#include <algorithm>
#include <cmath>

namespace codec::testing {

// Chroma rounds up, so 3 x 3 takes 9 + 2 * 4 = 17 bytes; 0 marks a size that is not positive.
size_t PlanarBytes420(int32_t width, int32_t height) {
  if (width <= 0 || height <= 0) return 0;
  const size_t chroma =
      static_cast<size_t>((width + 1) / 2) * static_cast<size_t>((height + 1) / 2);
  return static_cast<size_t>(width) * static_cast<size_t>(height) + 2 * chroma;
}

std::vector<uint8_t> Bt601BottomUpBgr(std::span<const uint8_t> planes, int32_t width,
                                      int32_t height) {
  if (PlanarBytes420(width, height) == 0 || planes.size() < PlanarBytes420(width, height)) {
    return {};
  }
  const size_t w = static_cast<size_t>(width), h = static_cast<size_t>(height);
  const size_t cw = (w + 1) / 2, ch = (h + 1) / 2;
  const uint8_t* y = planes.data();
  const uint8_t* u = y + w * h;
  const uint8_t* v = u + cw * ch;
  // The matrix of BT.601 (Kr 0.299, Kb 0.114) for luma 16..235 and chroma 16..240.
  constexpr double kY = 255.0 / 219.0;
  // 255 / 112 * 0.886 equals 255 / 224 * 1.772: it undoes the 224-step chroma range and the
  // scaling of B - Y in one factor, about 2.017.
  constexpr double kBu = 255.0 / 112.0 * 0.886;
  constexpr double kGu = 255.0 / 112.0 * 0.886 * 0.114 / 0.587;
  constexpr double kGv = 255.0 / 112.0 * 0.701 * 0.299 / 0.587;
  constexpr double kRv = 255.0 / 112.0 * 0.701;
  const auto level = [](double x) {
    return static_cast<uint8_t>(std::clamp(std::round(x), 0.0, 255.0));
  };
  std::vector<uint8_t> bgr(w * h * 3);
  for (size_t row = 0; row < h; ++row) {
    uint8_t* out = bgr.data() + (h - 1 - row) * w * 3;
    for (size_t col = 0; col < w; ++col) {
      const double luma = kY * (y[row * w + col] - 16.0);
      const size_t c = (row / 2) * cw + col / 2;
      const double cb = u[c] - 128.0, cr = v[c] - 128.0;
      out[col * 3 + 0] = level(luma + kBu * cb);
      out[col * 3 + 1] = level(luma - kGu * cb - kGv * cr);
      out[col * 3 + 2] = level(luma + kRv * cr);
    }
  }
  return bgr;
}

std::vector<uint8_t> Bt601Planes(std::span<const uint8_t> bottomUpBgr, int32_t width,
                                 int32_t height) {
  const size_t bytes = PlanarBytes420(width, height);
  // A negative size turns huge here, but bytes is then 0 and the next check returns before w * h *
  // 3 is evaluated.
  const size_t w = static_cast<size_t>(width), h = static_cast<size_t>(height);
  if (bytes == 0 || bottomUpBgr.size() < w * h * 3) return {};
  const size_t cw = (w + 1) / 2, ch = (h + 1) / 2;
  std::vector<uint8_t> planes(bytes);
  uint8_t* y = planes.data();
  uint8_t* u = y + w * h;
  uint8_t* v = u + cw * ch;
  const auto level = [](double x) {
    return static_cast<uint8_t>(std::clamp(std::round(x), 0.0, 255.0));
  };
  // Sums and pixel count per block: at an odd width or height the edge blocks hold fewer than four
  // pixels, so the mean divides by n.
  std::vector<double> cb(cw * ch, 0.0), cr(cw * ch, 0.0), n(cw * ch, 0.0);
  for (size_t row = 0; row < h; ++row) {
    const uint8_t* in = bottomUpBgr.data() + (h - 1 - row) * w * 3;
    for (size_t col = 0; col < w; ++col) {
      const double b = in[col * 3], g = in[col * 3 + 1], r = in[col * 3 + 2];
      const double luma = 0.299 * r + 0.587 * g + 0.114 * b;
      y[row * w + col] = level(16.0 + 219.0 / 255.0 * luma);
      const size_t c = (row / 2) * cw + col / 2;
      // Pure blue gives (255 - 29.07) / 1.772 = 127.5, which ends as 128 + 112 = 240.
      cb[c] += (b - luma) / 1.772;
      cr[c] += (r - luma) / 1.402;
      n[c] += 1.0;
    }
  }
  for (size_t c = 0; c < cw * ch; ++c) {
    u[c] = level(128.0 + 224.0 / 255.0 * cb[c] / n[c]);
    v[c] = level(128.0 + 224.0 / 255.0 * cr[c] / n[c]);
  }
  return planes;
}

}  // namespace codec::testing
