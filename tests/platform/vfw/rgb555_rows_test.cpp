// The RGB555 rows: the vector kernels against the portable loop, the unused top bit clear
// whatever the fourth byte holds, and a converted 16-bit frame being the 24-bit frame of
// the same picture cut to five bits a channel, row for row.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "platform/vfw/capture_driver.h"
#include "platform/vfw/picture_converter.h"
#include "platform/vfw/rgb555_rows.h"

namespace {

using platform::capture::BgrxToRgb555Row;
using platform::capture::FrameFormat;
using platform::capture::PictureConverter;
using platform::capture::PictureView;
using platform::capture::PixelLayout;
using platform::capture::Rgb555Kernel;

uint16_t At(const std::vector<uint8_t>& rgb555, size_t i) {
  return static_cast<uint16_t>(rgb555[2 * i] | (rgb555[2 * i + 1] << 8));
}

TEST(VfwRgb555Rows, KnownColoursKeepTheTopBitClear) {
  struct Case {
    uint8_t b, g, r, x;
    uint16_t rgb555;
  } cases[] = {
      {0, 0, 255, 255, 0x7C00}, {0, 255, 0, 255, 0x03E0},
      {255, 0, 0, 255, 0x001F}, {255, 255, 255, 0, 0x7FFF},
      {7, 7, 7, 255, 0x0000},   {8, 16, 24, 128, (3 << 10) | (2 << 5) | 1},
  };
  // Enough pixels for the vector steps and a tail, each case at every position.
  for (int width : {1, 7, 8, 15, 16, 17, 33, 352}) {
    for (const Case& c : cases) {
      std::vector<uint8_t> bgrx(static_cast<size_t>(width) * 4);
      for (int i = 0; i < width; ++i) {
        bgrx[4 * i] = c.b, bgrx[4 * i + 1] = c.g, bgrx[4 * i + 2] = c.r, bgrx[4 * i + 3] = c.x;
      }
      std::vector<uint8_t> out(static_cast<size_t>(width) * 2);
      BgrxToRgb555Row(bgrx.data(), out.data(), width);
      for (int i = 0; i < width; ++i)
        ASSERT_EQ(At(out, i), c.rgb555) << "width " << width << " pixel " << i;
    }
  }
}

TEST(VfwRgb555Rows, VectorKernelsGiveThePortableBits) {
  std::mt19937 random(7);
  for (int width : {1, 3, 4, 8, 12, 16, 24, 31, 32, 47, 176, 351, 704}) {
    // Exactly the row's bytes: a read or write past it is an overflow under the sanitizers.
    std::vector<uint8_t> bgrx(static_cast<size_t>(width) * 4);
    for (auto& b : bgrx) b = static_cast<uint8_t>(random());
    std::vector<uint8_t> fastest(static_cast<size_t>(width) * 2), portable(fastest.size());
    BgrxToRgb555Row(bgrx.data(), fastest.data(), width);
    BgrxToRgb555Row(bgrx.data(), portable.data(), width, Rgb555Kernel::kPortable);
    EXPECT_EQ(fastest, portable) << width;
    for (int i = 0; i < width; ++i) {
      const uint8_t* p = &bgrx[4 * static_cast<size_t>(i)];
      const uint16_t want =
          static_cast<uint16_t>(((p[2] >> 3) << 10) | ((p[1] >> 3) << 5) | (p[0] >> 3));
      ASSERT_EQ(At(portable, i), want) << width << " at " << i;
    }
  }
}

// A camera's YUY2 picture of noise, converted at both depths: each RGB555 pixel is the
// 24-bit pixel at the same place with each channel's low three bits dropped.
TEST(VfwRgb555Rows, SixteenBitFramesAreTheTwentyFourBitFramesInFiveBits) {
  std::mt19937 random(11);
  const int width = 640, height = 480;
  std::vector<uint8_t> yuy2(static_cast<size_t>(width) * height * 2);
  for (auto& b : yuy2) b = static_cast<uint8_t>(random());
  const PictureView picture{PixelLayout::kYUY2, width, height, {yuy2.data()}, {width * 2}};
  // CIF and 4CIF through the packed rows, an odd height (the last row alone), and QCIF and
  // the source's own size through the planar route.
  for (auto [w, h] : {std::pair{352, 288}, {704, 576}, {353, 289}, {176, 144}, {640, 480}}) {
    const FrameFormat f24{w, h, 24}, f16{w, h, 16};
    std::vector<uint8_t> rgb24(f24.FrameBytes()), rgb555(f16.FrameBytes());
    PictureConverter converter;
    ASSERT_TRUE(converter.Convert(picture, f24, rgb24));
    ASSERT_TRUE(converter.Convert(picture, f16, rgb555));
    const std::string what = std::to_string(w) + "x" + std::to_string(h);
    for (size_t i = 0; i < static_cast<size_t>(w) * h; ++i) {
      const uint8_t* p = &rgb24[3 * i];
      const uint16_t want =
          static_cast<uint16_t>(((p[2] >> 3) << 10) | ((p[1] >> 3) << 5) | (p[0] >> 3));
      ASSERT_EQ(At(rgb555, i), want) << what << " pixel " << i % w << "," << i / w;
    }
  }
}

}  // namespace
