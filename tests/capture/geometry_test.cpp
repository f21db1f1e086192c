// The shapes of a frame: the name strip, the font height, the frame and packet buffers and
// the 16-bit flip.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "capture/frame_geometry.h"
#include "sending/send_geometry.h"

namespace capture {
namespace {

// A picture size with the strip rows and font height expected for it.
struct StripCase {
  int width;
  int height;
  int rows;
  int fontHeight;
};

// Divisions round down: 288 / 15 gives 19 and 1152 / 15 gives 76. Width alone picks the divisor
// and the font, so 350 x 288 gets 288 / 8 = 36 rows, more than the wider 352 x 288.
TEST(CaptureNameStripTest, RowsAndFontHeightForEachPictureSize) {
  const StripCase cases[] = {
      {176, 144, 18, 18},    // QCIF: height / 8
      {352, 288, 19, 20},    // CIF: height / 15
      {704, 576, 38, 20},    // 4CIF
      {1408, 1152, 76, 20},  // 16CIF
      {350, 288, 36, 18},    // just below 352: height / 8
      {16, 7, 0, 18},        // no strip at all
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
    EXPECT_EQ(NameStripRows(c.width, c.height), c.rows);
    EXPECT_EQ(NameFontHeight(c.width), c.fontHeight);
  }
}

// The floor is 704 * 576 * 3 = 1216512 bytes, which smaller pictures get too; only the largest
// size here goes beyond it.
TEST(CaptureFrameBufferTest, HoldsOne4cifPictureOrTheWholePictureAt24Bits) {
  EXPECT_EQ(FrameBufferBytes(176, 144), 1216512u);
  EXPECT_EQ(FrameBufferBytes(352, 288), 1216512u);
  EXPECT_EQ(FrameBufferBytes(704, 576), 1216512u);
  EXPECT_EQ(FrameBufferBytes(1408, 1152), 1408u * 1152u * 3u);
  EXPECT_GE(FrameBufferBytes(1408, 1152), PictureBytes(1408, 1152, true));
}

// Header, name block and the encoder's whole output space, never under 300000 bytes.
TEST(SendingPacketBufferTest, HoldsPrefixAndEncoderOutputOrTheDatagramBufferSize) {
  // The encoder's space is six bytes a pixel behind a 28-byte prefix. At 176 x 144 that makes
  // 152092, so the floor applies; at 352 x 288 it makes 608284, which is above it.
  const struct {
    int width, height;
    size_t bytes;
  } cases[] = {
      {176, 144, 300000},  // 28 + 152064
      {352, 288, 28 + 352 * 288 * 6},
      {704, 576, 28 + 704 * 576 * 6},
      {1408, 1152, 28 + 1408 * 1152 * 6},
      {0, 0, 300000},  // a size no encoder takes
  };
  for (const auto& c : cases) {
    EXPECT_EQ(sending::PacketBufferBytes(c.width, c.height), c.bytes) << c.width << "x" << c.height;
  }
}

// A positive biHeight is what marks a bitmap as bottom-up. Rows of 352 * 3 and 176 * 2 bytes are
// already multiples of four, so the image sizes contain no padding.
TEST(CaptureFrameBitmapInfoTest, DescribesABottomUpFrame) {
  const BITMAPINFO info24 = FrameBitmapInfo(352, 288, false);
  EXPECT_EQ(info24.bmiHeader.biSize, 40u);
  EXPECT_EQ(info24.bmiHeader.biWidth, 352);
  EXPECT_EQ(info24.bmiHeader.biHeight, 288);
  EXPECT_EQ(info24.bmiHeader.biPlanes, 1);
  EXPECT_EQ(info24.bmiHeader.biBitCount, 24);
  EXPECT_EQ(info24.bmiHeader.biCompression, static_cast<DWORD>(BI_RGB));
  EXPECT_EQ(info24.bmiHeader.biSizeImage, 352u * 288u * 3u);
  const BITMAPINFO info16 = FrameBitmapInfo(176, 144, true);
  EXPECT_EQ(info16.bmiHeader.biBitCount, 16);
  EXPECT_EQ(info16.bmiHeader.biSizeImage, 176u * 144u * 2u);
}

// A frame whose every row is filled with its own row number.
std::vector<uint8_t> NumberedRows(size_t rowBytes, int height) {
  // The row number is stored in one byte, so rows are distinct up to a height of 256; the tests
  // use at most 144.
  std::vector<uint8_t> frame(rowBytes * static_cast<size_t>(height));
  for (int r = 0; r < height; ++r) {
    std::fill_n(frame.begin() + static_cast<ptrdiff_t>(rowBytes * r), rowBytes,
                static_cast<uint8_t>(r));
  }
  return frame;
}

// With 7 rows, row 0 trades places with row 6 and row 3 stays; a height of 1 succeeds and changes
// nothing.
TEST(CaptureFlipRowsTest, SwapsRowsAroundTheMiddleForEvenAndOddHeights) {
  for (const int height : {144, 7, 2, 1}) {
    SCOPED_TRACE(height);
    const size_t rowBytes = 176 * 2;
    std::vector<uint8_t> frame = NumberedRows(rowBytes, height);
    ASSERT_TRUE(FlipRows(frame, rowBytes, height));
    for (int r = 0; r < height; ++r) {
      const uint8_t want = static_cast<uint8_t>(height - 1 - r);
      EXPECT_EQ(frame[rowBytes * r], want) << "row " << r;
      // The last byte is checked as well as the first, to catch a row that was only partly
      // swapped.
      EXPECT_EQ(frame[rowBytes * r + rowBytes - 1], want) << "row " << r;
    }
  }
}

// Tries a frame of 31 bytes where 32 are needed, then a zero row size and a zero height. A refusal
// must come before any row is moved, hence the comparison with the copy.
TEST(CaptureFlipRowsTest, RefusesAFrameShorterThanThePicture) {
  const size_t rowBytes = 8;
  std::vector<uint8_t> frame = NumberedRows(rowBytes, 4);
  const std::vector<uint8_t> before = frame;
  EXPECT_FALSE(FlipRows(std::span(frame).first(rowBytes * 4 - 1), rowBytes, 4));
  EXPECT_FALSE(FlipRows(frame, 0, 4));
  EXPECT_FALSE(FlipRows(frame, rowBytes, 0));
  EXPECT_EQ(frame, before);
}

}  // namespace
}  // namespace capture
