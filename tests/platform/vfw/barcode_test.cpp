#include "platform/vfw/barcode.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <span>
#include <vector>

#include "platform/gdi/dib_format.h"
#include "platform/vfw/pattern_driver.h"

namespace {

using platform::capture::FrameFormat;
using platform::capture::PatternDriver;

TEST(VfwBarcodeCrc, MatchesTheCrc8WithPolynomial7) {
  // Values from an independent CRC-8 (poly 0x07, init 0) over the four bytes big-endian.
  struct Case {
    uint32_t value;
    uint8_t crc;
  } cases[] = {{0x00000000, 0x00}, {0x00000001, 0x07}, {0x12345678, 0x1C}, {0xFFFFFFFF, 0xDE}};
  for (const auto& c : cases)
    EXPECT_EQ(platform::BarcodeCrc8(c.value), c.crc) << std::hex << c.value;
}

// Render alone draws no code: the tests stamp the result themselves, and one of them relies on the
// bare picture reading as nothing.
std::vector<uint8_t> PatternFrame(int width, int height, int bits) {
  PatternDriver driver;
  EXPECT_TRUE(driver.SetFormat({width, height, bits}));
  std::vector<uint8_t> frame(FrameFormat{width, height, bits}.FrameBytes());
  driver.Render(frame, 7);
  return frame;
}

// A 16-bit frame widened to 24 bits, as a reader of RGB555 pictures would see it.
std::vector<uint8_t> To24(const std::vector<uint8_t>& frame16, int width, int height) {
  std::vector<uint8_t> out(static_cast<size_t>(width) * height * 3);
  std::vector<uint32_t> row(width);
  for (int y = 0; y < height; ++y) {
    // Rows keep their memory order, so a bottom-up picture stays bottom-up. Offsets assume rows
    // without padding: 176 pixels take 352 bytes at 16 bits and 528 at 24, both already multiples
    // of four.
    platform::gdi::DibRowToXrgb(frame16.data() + y * width * 2, 16, row.data(), width);
    platform::gdi::XrgbToDibRow(row.data(), 24, out.data() + y * width * 3, width);
  }
  return out;
}

TEST(VfwBarcode, StampedPatternFramesReadBackToTheirStamp) {
  struct Case {
    int width, height, bits;
    uint32_t value;
  } cases[] = {
      {352, 288, 24, 0x00000000}, {352, 288, 24, 0xFFFFFFFF}, {176, 64, 24, 0x12345678},
      {704, 576, 24, 0x80000001}, {352, 288, 16, 0xDEADBEEF}, {176, 144, 16, 42},
  };
  for (const auto& c : cases) {
    auto frame = PatternFrame(c.width, c.height, c.bits);
    ASSERT_TRUE(platform::StampBarcode(frame, c.width, c.height, c.bits, c.value));
    const auto picture = c.bits == 24 ? frame : To24(frame, c.width, c.height);
    EXPECT_EQ(platform::ReadBarcode(picture, c.width, c.height), c.value)
        << c.width << "x" << c.height << "x" << c.bits;
  }
}

TEST(VfwBarcode, TheCodeSitsAtTheTopLeftOfTheBottomUpPicture) {
  auto frame = PatternFrame(352, 288, 24);
  ASSERT_TRUE(platform::StampBarcode(frame, 352, 288, 24, 0xFFFFFFFF));
  // The first bit is 1 (white): picture row 0 is the last memory row.
  const uint8_t* topLeft = frame.data() + 352 * 3 * 287;
  EXPECT_EQ(topLeft[0], 0xFF);
  EXPECT_EQ(topLeft[1], 0xFF);
  EXPECT_EQ(topLeft[2], 0xFF);
}

TEST(VfwBarcode, DamagedOrMissingCodesReadAsNothing) {
  auto stamped = PatternFrame(352, 288, 24);
  ASSERT_TRUE(platform::StampBarcode(stamped, 352, 288, 24, 0x12345678));
  // Inverts one 16 x 16 block of the code, counted in rows of 11 from the top left. Index 35 gives
  // bx = 32 and by = 48, the third block of the fourth row. The frame is taken by value, so the
  // stamped original stays intact for the other cases.
  auto invertBlock = [](std::vector<uint8_t> f, int index) {
    const int bx = (index % 11) * 16, by = (index / 11) * 16;
    for (int y = by; y < by + 16; ++y)
      for (int x = bx; x < bx + 16; ++x)
        for (int k = 0; k < 3; ++k) f[(287 - y) * 352 * 3 + x * 3 + k] ^= 0xFF;
    return f;
  };
  struct Case {
    const char* what;
    std::vector<uint8_t> frame;
  } cases[] = {
      {"time bit flipped", invertBlock(stamped, 5)},
      {"crc bit flipped", invertBlock(stamped, 35)},
      {"tail bit flipped", invertBlock(stamped, 43)},
      {"no code at all", PatternFrame(352, 288, 24)},
  };
  for (const auto& c : cases)
    EXPECT_EQ(platform::ReadBarcode(c.frame, 352, 288), std::nullopt) << c.what;
  // 1000 bytes are far fewer than the 304128 a 352 x 288 picture needs, so the reader has to check
  // the length.
  EXPECT_EQ(platform::ReadBarcode(std::span(stamped).first(1000), 352, 288), std::nullopt);
}

TEST(VfwBarcode, PicturesSmallerThanTheCodeAreNotStamped) {
  auto frame = PatternFrame(174, 64, 24);
  const auto before = frame;
  EXPECT_FALSE(platform::StampBarcode(frame, 174, 64, 24, 1));
  EXPECT_EQ(frame, before);
  // Here the height is at fault: the buffer holds 174 * 64 * 3 = 33408 bytes, more than the 32736
  // that 176 x 62 needs.
  EXPECT_FALSE(platform::StampBarcode(frame, 176, 62, 24, 1));
  EXPECT_EQ(platform::ReadBarcode(frame, 174, 64), std::nullopt);
}

// The planar 4:2:0 form of a 24-bit bottom-up picture, by BT.601 studio range (white is luma
// 235, black 16), computed by hand: luma top-down, then U and V of 2 x 2 blocks.
std::vector<uint8_t> ToPlanes(const std::vector<uint8_t>& bgr, int width, int height) {
  const int cw = (width + 1) / 2, ch = (height + 1) / 2;
  std::vector<uint8_t> planes(static_cast<size_t>(width) * height + 2 * cw * ch, 128);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const uint8_t* p = bgr.data() + (static_cast<size_t>(height - 1 - y) * width + x) * 3;
      const double luma = 16 + (65.481 * p[2] + 128.553 * p[1] + 24.966 * p[0]) / 255;
      planes[static_cast<size_t>(y) * width + x] = static_cast<uint8_t>(luma + 0.5);
    }
  return planes;
}

TEST(VfwBarcode, ReadsFromTheLumaOfPlanarPictures) {
  struct Case {
    int width, height;
    uint32_t value;
  } cases[] = {{352, 288, 0x00000000},
               {352, 288, 0xFFFFFFFF},
               {176, 64, 0x12345678},
               {704, 576, 0x80000001},
               {177, 145, 42}};
  for (const auto& c : cases) {
    auto frame = PatternFrame(c.width & ~1, c.height & ~1, 24);
    if ((c.width | c.height) & 1) frame.assign(static_cast<size_t>(c.width) * c.height * 3, 0x40);
    ASSERT_TRUE(platform::StampBarcode(frame, c.width, c.height, 24, c.value));
    const auto planes = ToPlanes(frame, c.width, c.height);
    EXPECT_EQ(platform::ReadPlanarBarcode(planes, c.width, c.height), c.value)
        << c.width << "x" << c.height;
  }
  auto frame = PatternFrame(352, 288, 24);
  ASSERT_TRUE(platform::StampBarcode(frame, 352, 288, 24, 0x12345678));
  auto planes = ToPlanes(frame, 352, 288);
  // The luma plane alone holds the code; a span short of it reads nothing.
  const size_t luma = 352 * 288;
  EXPECT_EQ(platform::ReadPlanarBarcode(std::span(planes).first(luma), 352, 288), 0x12345678u);
  EXPECT_EQ(platform::ReadPlanarBarcode(std::span(planes).first(luma - 1), 352, 288), std::nullopt);
  EXPECT_EQ(platform::ReadPlanarBarcode(planes, 174, 64), std::nullopt);
  // Its rows run top-down: the code is in the first rows of the plane, not the last.
  std::vector<uint8_t> flipped(planes.size(), 128);
  for (int y = 0; y < 288; ++y)
    std::copy_n(planes.begin() + (287 - y) * 352, 352, flipped.begin() + y * 352);
  EXPECT_EQ(platform::ReadPlanarBarcode(flipped, 352, 288), std::nullopt);
  // A bit flipped in the luma is a code that reads as nothing.
  for (int y = 16; y < 32; ++y)
    for (int x = 5 * 16; x < 6 * 16; ++x) planes[y * 352 + x] ^= 0xFF;
  EXPECT_EQ(platform::ReadPlanarBarcode(planes, 352, 288), std::nullopt);
}

TEST(VfwBarcode, ReadsFromASurfaceThePictureWasStretchedInto) {
  auto frame = PatternFrame(352, 288, 24);
  ASSERT_TRUE(platform::StampBarcode(frame, 352, 288, 24, 0xCAFE0001));
  // Nearest-neighbour 2x stretch into (10, 20) of a 720 x 600 surface, by hand.
  std::vector<uint32_t> pixels(720 * 600, 0x00404040);
  for (int y = 0; y < 576; ++y)
    for (int x = 0; x < 704; ++x) {
      // The surface is top-down and the frame bottom-up, so surface row y = 0 comes from memory
      // row 287. Halving x and y repeats each source pixel in a 2 x 2 square, and the bytes lie in
      // the order blue, green, red.
      const uint8_t* p = frame.data() + (287 - y / 2) * 352 * 3 + (x / 2) * 3;
      pixels[(20 + y) * 720 + 10 + x] = (p[2] << 16) | (p[1] << 8) | p[0];
    }
  const platform::SurfaceView view{pixels.data(), 720, 600, 720};
  // The rectangle is 704 x 576, twice the picture size passed after it, so the reader must scale
  // its sample points as well as shift them.
  EXPECT_EQ(platform::ReadBarcode(view, RECT{10, 20, 714, 596}, 352, 288), 0xCAFE0001u);
  // The wrong rectangle misses the code.
  EXPECT_EQ(platform::ReadBarcode(view, RECT{0, 0, 704, 576}, 352, 288), std::nullopt);
  // A rectangle reaching past the surface reads nothing rather than out of bounds.
  EXPECT_EQ(platform::ReadBarcode(view, RECT{-800, -800, 10, 10}, 352, 288), std::nullopt);
}

}  // namespace
