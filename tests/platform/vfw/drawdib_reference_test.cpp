// DrawDibDraw against the drawing it has always done, over random formats, frame sizes, row
// orders, source and destination rectangles and surfaces: every source row converted to
// 32 bits with the DIB row conversion, then copied unscaled or stretched by a fresh pixman
// nearest-neighbour composite with pad repeat. A planar 4:2:0 frame draws what its exact
// BT.601 picture draws, each channel within 2. The handle is kept from draw to draw and the
// surface changes under it, and formats change under it, so kept set-ups are checked as well.
#include <gtest/gtest.h>
#include <pixman.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <random>
#include <vector>

#include "codec/testing/bt601_reference.h"
#include "platform/gdi/dib_format.h"
#include "platform/gdi/gdi.h"
#include "platform/vfw/drawdib.h"
#include "tests/support/gdi_canvas.h"

namespace {

struct Draw {
  int bits, width, height;  // the frame; 12 bits is planar 4:2:0
  bool bottomUp;
  int xSrc, ySrc, dxSrc, dySrc;
  int xDst, yDst, dxDst, dyDst;
};

// What the draw puts into `pixels` (surfaceWidth x surfaceHeight, top-down); false when the
// draw has nothing to draw.
bool Reference(const Draw& d, const std::vector<uint8_t>& frame, std::vector<uint32_t>& pixels,
               int surfaceWidth, int surfaceHeight) {
  const int xSrc = std::clamp(d.xSrc, 0, d.width);
  const int ySrc = std::clamp(d.ySrc, 0, d.height);
  const int dxSrc = std::clamp(d.dxSrc, 0, d.width - xSrc);
  const int dySrc = std::clamp(d.dySrc, 0, d.height - ySrc);
  if (dxSrc <= 0 || dySrc <= 0 || d.dxDst <= 0 || d.dyDst <= 0) return false;
  const size_t rowBytes = static_cast<size_t>(d.width) * (d.bits / 8);
  std::vector<uint32_t> staged(static_cast<size_t>(dxSrc) * dySrc);
  for (int y = 0; y < dySrc; ++y) {
    const int row = ySrc + (d.bottomUp ? dySrc - 1 - y : y);
    platform::gdi::DibRowToXrgb(frame.data() + rowBytes * row + xSrc * (d.bits / 8), d.bits,
                                staged.data() + static_cast<size_t>(y) * dxSrc, dxSrc);
  }
  pixman_image_t* source =
      pixman_image_create_bits(PIXMAN_x8r8g8b8, dxSrc, dySrc, staged.data(), dxSrc * 4);
  pixman_image_t* target = pixman_image_create_bits(PIXMAN_x8r8g8b8, surfaceWidth, surfaceHeight,
                                                    pixels.data(), surfaceWidth * 4);
  const int x0 = std::max(d.xDst, 0), y0 = std::max(d.yDst, 0);
  const int x1 = std::min(d.xDst + d.dxDst, surfaceWidth);
  const int y1 = std::min(d.yDst + d.dyDst, surfaceHeight);
  if (x0 < x1 && y0 < y1) {
    pixman_transform_t t;
    pixman_transform_init_identity(&t);
    if (d.dxDst != dxSrc || d.dyDst != dySrc) {
      pixman_image_set_filter(source, PIXMAN_FILTER_NEAREST, nullptr, 0);
      pixman_image_set_repeat(source, PIXMAN_REPEAT_PAD);
      const pixman_fixed_t sx = pixman_double_to_fixed(static_cast<double>(dxSrc) / d.dxDst);
      const pixman_fixed_t sy = pixman_double_to_fixed(static_cast<double>(dySrc) / d.dyDst);
      t.matrix[0][0] = sx;
      t.matrix[0][2] = -static_cast<pixman_fixed_t>(static_cast<int64_t>(sx) * d.xDst);
      t.matrix[1][1] = sy;
      t.matrix[1][2] = -static_cast<pixman_fixed_t>(static_cast<int64_t>(sy) * d.yDst);
    } else {
      t.matrix[0][2] = pixman_int_to_fixed(-d.xDst);
      t.matrix[1][2] = pixman_int_to_fixed(-d.yDst);
    }
    pixman_image_set_transform(source, &t);
    pixman_image_composite32(PIXMAN_OP_SRC, source, nullptr, target, x0, y0, 0, 0, x0, y0, x1 - x0,
                             y1 - y0);
  }
  pixman_image_unref(source);
  pixman_image_unref(target);
  return true;
}

// A planar frame of width x height with every sample in its studio range, and its exact
// BT.601 picture as a top-down 24-bit frame.
struct PlanarFrame {
  std::vector<uint8_t> planes;
  std::vector<uint8_t> picture;
};
PlanarFrame RandomPlanarFrame(std::mt19937& rng, int width, int height) {
  PlanarFrame f;
  f.planes.resize(codec::testing::PlanarBytes420(width, height));
  const size_t luma = static_cast<size_t>(width) * height;
  for (size_t i = 0; i < f.planes.size(); ++i) {
    const int hi = i < luma ? 235 : 240;
    f.planes[i] = static_cast<uint8_t>(std::uniform_int_distribution<int>(16, hi)(rng));
  }
  const std::vector<uint8_t> bottomUp = codec::testing::Bt601BottomUpBgr(f.planes, width, height);
  const size_t row = static_cast<size_t>(width) * 3;
  f.picture.resize(bottomUp.size());
  for (int y = 0; y < height; ++y)
    std::copy_n(bottomUp.data() + row * (height - 1 - y), row, f.picture.data() + row * y);
  return f;
}

// Each channel of each pixel within 2 of the expected one; the first that is not, if any.
::testing::AssertionResult WithinTwo(const std::vector<uint32_t>& got,
                                     const std::vector<uint32_t>& want, int width) {
  for (size_t i = 0; i < got.size(); ++i)
    for (int shift = 0; shift < 24; shift += 8) {
      const int a = static_cast<int>((got[i] >> shift) & 0xFF);
      const int b = static_cast<int>((want[i] >> shift) & 0xFF);
      if (std::abs(a - b) > 2) {
        return ::testing::AssertionFailure()
               << "pixel " << i % width << "," << i / width << " is " << std::hex << got[i]
               << ", not within 2 of " << want[i];
      }
    }
  return ::testing::AssertionSuccess();
}

TEST(VfwDrawDibReference, DrawsWhatItAlwaysDrewOverRandomSizesAndRectangles) {
  std::mt19937 rng(29);
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  HDRAWDIB hdd = DrawDibOpen();
  int drawn = 0;
  for (int surface = 0; surface < 25; ++surface) {
    const int sw = pick(1, 420), sh = pick(1, 320);
    velmora::test::Canvas canvas(sw, sh, RGB(0x10, 0x20, 0x30));
    for (int i = 0; i < 40; ++i) {
      Draw d{};
      d.bits = std::array{16, 24, 32, 12}[pick(0, 3)];
      d.width = pick(1, 400);
      d.height = pick(1, 300);
      d.bottomUp = pick(0, 3) != 0;
      d.xSrc = pick(-3, d.width);
      d.ySrc = pick(-3, d.height);
      d.dxSrc = pick(1, d.width + 3);
      d.dySrc = pick(1, d.height + 3);
      const int clippedW = std::clamp(d.dxSrc, 0, d.width - std::clamp(d.xSrc, 0, d.width));
      const int clippedH = std::clamp(d.dySrc, 0, d.height - std::clamp(d.ySrc, 0, d.height));
      switch (pick(0, 4)) {
        case 0:  // unscaled
          d.dxDst = clippedW, d.dyDst = clippedH;
          break;
        case 1:  // twice the size, the sender's preview of a window twice the picture's
          d.dxDst = 2 * clippedW, d.dyDst = 2 * clippedH;
          break;
        case 2:  // half, a 4CIF picture in a CIF window
          d.dxDst = std::max(1, clippedW / 2), d.dyDst = std::max(1, clippedH / 2);
          break;
        default:
          d.dxDst = pick(1, 500), d.dyDst = pick(1, 400);
          break;
      }
      d.xDst = pick(-60, sw);
      d.yDst = pick(-60, sh);
      const bool planar = d.bits == 12;
      std::vector<uint8_t> frame;
      BITMAPINFOHEADER header{};
      std::vector<uint32_t> expected = canvas.Pixels();
      bool draws = false;
      if (planar) {
        // Its planes run top-down whatever the height's sign says.
        PlanarFrame f = RandomPlanarFrame(rng, d.width, d.height);
        frame = std::move(f.planes);
        header = velmora::test::DibInfo(d.width, d.bottomUp ? d.height : -d.height, 24).bmiHeader;
        header.biBitCount = 12;
        header.biCompression = BI_I420;
        header.biSizeImage = static_cast<DWORD>(frame.size());
        Draw picture = d;
        picture.bits = 24;
        picture.bottomUp = false;
        draws = Reference(picture, f.picture, expected, sw, sh);
      } else {
        frame.resize(static_cast<size_t>(d.width) * d.height * (d.bits / 8));
        for (auto& b : frame) b = static_cast<uint8_t>(rng());
        header = velmora::test::DibInfo(d.width, d.height, d.bits).bmiHeader;
        if (!d.bottomUp) header.biHeight = -header.biHeight;
        draws = Reference(d, frame, expected, sw, sh);
      }
      SCOPED_TRACE(testing::Message() << d.bits << "-bit " << d.width << "x" << d.height
                                      << (d.bottomUp ? " bottom-up" : " top-down") << ", source "
                                      << d.xSrc << "," << d.ySrc << " " << d.dxSrc << "x" << d.dySrc
                                      << ", destination " << d.xDst << "," << d.yDst << " "
                                      << d.dxDst << "x" << d.dyDst << " on " << sw << "x" << sh);
      ASSERT_EQ(DrawDibDraw(hdd, canvas.dc(), d.xDst, d.yDst, d.dxDst, d.dyDst, &header,
                            frame.data(), d.xSrc, d.ySrc, d.dxSrc, d.dySrc, 0) != FALSE,
                draws);
      if (planar) {
        ASSERT_TRUE(WithinTwo(canvas.Pixels(), expected, sw));
      } else {
        ASSERT_EQ(canvas.Pixels(), expected);
      }
      drawn += draws;
    }
  }
  DrawDibClose(hdd);
  EXPECT_GT(drawn, 750);
}

}  // namespace
