// Device-dependent bitmaps made from and read back into device-independent pixels.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "platform/gdi/gdi.h"
#include "tests/support/gdi_canvas.h"

namespace {

using velmora::test::DibInfo;

// The fixed seed gives the same bytes in each run, so a failure can be repeated. Only the low 8
// bits of each 32-bit draw are kept.
std::vector<uint8_t> RandomBytes(size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::vector<uint8_t> out(n);
  for (auto& b : out) b = static_cast<uint8_t>(rng());
  return out;
}

// RGB555 has a spare top bit that the display format cannot keep; clear it.
void ClearSpareBits(std::vector<uint8_t>& frame) {
  // Pixels are stored low byte first, so the odd offsets hold the high bytes: 0xFFFF becomes
  // 0x7FFF.
  for (size_t i = 1; i < frame.size(); i += 2) frame[i] &= 0x7F;
}

// Gives each test a display DC of its own. Bitmaps made through it belong to the test, which has
// to delete them itself.
class GdiDib : public ::testing::Test {
 protected:
  void SetUp() override { display_ = CreateDCA("DISPLAY", nullptr, nullptr, nullptr); }
  void TearDown() override { DeleteDC(display_); }
  HDC display_ = nullptr;
};

// The sizes include odd widths, a single pixel and negative heights, which mean that rows are
// stored top to bottom. The same header is used for writing and reading, so the bytes must come
// back in the order they went in.
TEST_F(GdiDib, RoundTripsOf24And16BitPicturesAreLossless) {
  struct Case {
    int width, height, bits;
  } cases[] = {{352, 19, 24}, {176, 18, 16}, {704, 38, 24}, {5, 3, 24},
               {5, 3, 16},    {1, 1, 24},    {8, -6, 24},   {8, -6, 16}};
  for (const auto& c : cases) {
    auto info = DibInfo(c.width, c.height, c.bits);
    auto frame = RandomBytes(info.bmiHeader.biSizeImage, c.width * 31 + c.bits);
    if (c.bits == 16) ClearSpareBits(frame);
    HBITMAP bitmap =
        CreateDIBitmap(display_, &info.bmiHeader, CBM_INIT, frame.data(), &info, DIB_RGB_COLORS);
    ASSERT_NE(bitmap, nullptr);
    // The 0xAA filling makes bytes that GetDIBits failed to write show up as differences from the
    // random frame.
    std::vector<uint8_t> back(frame.size(), 0xAA);
    // GetDIBits takes and returns a count of rows, so the sign that marks a top-down picture is
    // removed: -6 asks for 6.
    const int rows = c.height < 0 ? -c.height : c.height;
    EXPECT_EQ(GetDIBits(display_, bitmap, 0, rows, back.data(), &info, DIB_RGB_COLORS), rows);
    EXPECT_EQ(back, frame) << c.width << "x" << c.height << "x" << c.bits;
    EXPECT_TRUE(DeleteObject(bitmap));
  }
}

TEST_F(GdiDib, AStripHeaderTakesTheFirstRowsOfALargerFrame) {
  // As the name overlay does: the header says 19 rows, the image size the whole frame.
  const int width = 352, height = 288, strip = 19;
  auto frame = RandomBytes(width * height * 3, 7);
  auto info = DibInfo(width, strip, 24);
  // The rows taken follow from biHeight and not from this larger size: 352 * 19 * 3 = 20064 bytes
  // are used out of 352 * 288 * 3 = 304128. The read buffer has the full frame size so that
  // writing too much would land in its 0xAA bytes.
  info.bmiHeader.biSizeImage = width * height * 3;
  HBITMAP bitmap =
      CreateDIBitmap(display_, &info.bmiHeader, CBM_INIT, frame.data(), &info, DIB_RGB_COLORS);
  ASSERT_NE(bitmap, nullptr);
  std::vector<uint8_t> back(frame.size(), 0xAA);
  EXPECT_EQ(GetDIBits(display_, bitmap, 0, strip, back.data(), &info, DIB_RGB_COLORS), strip);
  const size_t stripBytes = static_cast<size_t>(width) * strip * 3;
  EXPECT_TRUE(std::equal(back.begin(), back.begin() + stripBytes, frame.begin()));
  EXPECT_TRUE(std::all_of(back.begin() + stripBytes, back.end(), [](uint8_t b) {
    return b == 0xAA;
  })) << "nothing past the strip is written";
  DeleteObject(bitmap);
}

// With a positive height the first row in memory is the bottom one, so scan line n starts n rows
// into the frame. Lines are written from the start of the buffer whatever the first line is: for
// start 2, back[0] must equal frame[24], at 12 bytes a row.
TEST_F(GdiDib, ScanLinesCountFromTheBottom) {
  const int width = 4, height = 6;
  auto info = DibInfo(width, height, 24);
  auto frame = RandomBytes(width * height * 3, 3);
  HBITMAP bitmap =
      CreateDIBitmap(display_, &info.bmiHeader, CBM_INIT, frame.data(), &info, DIB_RGB_COLORS);
  std::vector<uint8_t> back(frame.size(), 0);
  struct Case {
    UINT start, lines;
    int copied;
  } cases[] = {{0, 6, 6}, {2, 3, 3}, {4, 10, 2}, {5, 1, 1}, {6, 1, 0}, {100, 1, 0}};
  for (const auto& c : cases) {
    std::fill(back.begin(), back.end(), 0);
    ASSERT_EQ(GetDIBits(display_, bitmap, c.start, c.lines, back.data(), &info, DIB_RGB_COLORS),
              c.copied);
    const size_t row = width * 3;
    EXPECT_TRUE(
        std::equal(back.begin(), back.begin() + row * c.copied, frame.begin() + row * c.start))
        << c.start << "+" << c.lines;
  }
  DeleteObject(bitmap);
}

TEST_F(GdiDib, AskingWithoutBitsDescribesTheBitmap) {
  HDC mem = CreateCompatibleDC(display_);
  HBITMAP bitmap = CreateCompatibleBitmap(mem, 33, 17);
  BITMAPINFO info{};
  // biSize is the one field filled in beforehand; the width, height and depth checked below can
  // therefore only come from the call. A query without a buffer answers 1 for success, not a
  // number of rows.
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  EXPECT_EQ(GetDIBits(mem, bitmap, 0, 0, nullptr, &info, DIB_RGB_COLORS), 1);
  EXPECT_EQ(info.bmiHeader.biWidth, 33);
  EXPECT_EQ(info.bmiHeader.biHeight, 17);
  EXPECT_EQ(info.bmiHeader.biBitCount, 32);
  DeleteObject(bitmap);
  DeleteDC(mem);
}

// Without CBM_INIT the header supplies just the size, and no bits or BITMAPINFO are needed. The
// buffer of 3 * 2 pixels at 3 bytes each starts as 0xAA, so the zeros must have been written by
// GetDIBits.
TEST_F(GdiDib, BitmapsWithoutInitialBitsAreBlack) {
  auto info = DibInfo(3, 2, 24);
  HBITMAP bitmap = CreateDIBitmap(display_, &info.bmiHeader, 0, nullptr, nullptr, DIB_RGB_COLORS);
  ASSERT_NE(bitmap, nullptr);
  std::vector<uint8_t> back(18, 0xAA);
  EXPECT_EQ(GetDIBits(display_, bitmap, 0, 2, back.data(), &info, DIB_RGB_COLORS), 2);
  EXPECT_EQ(back, std::vector<uint8_t>(18, 0));
  DeleteObject(bitmap);
}

TEST_F(GdiDib, RefusesBadHeadersAndArguments) {
  std::vector<uint8_t> bits(64 * 64 * 4);
  auto good = DibInfo(4, 4, 24);
  // Works on a copy of good and changes one field, so a refusal can be put down to that field
  // alone.
  auto with = [&](auto change) {
    auto info = good;
    change(info.bmiHeader);
    return info;
  };
  struct Case {
    const char* what;
    BITMAPINFO info;
    DWORD init;
    const void* bits;
    UINT usage;
  } cases[] = {
      {"8 bits", with([](auto& h) { h.biBitCount = 8; }), CBM_INIT, bits.data(), DIB_RGB_COLORS},
      {"1 bit", with([](auto& h) { h.biBitCount = 1; }), CBM_INIT, bits.data(), DIB_RGB_COLORS},
      {"compressed", with([](auto& h) { h.biCompression = 1; }), CBM_INIT, bits.data(),
       DIB_RGB_COLORS},
      {"zero width", with([](auto& h) { h.biWidth = 0; }), CBM_INIT, bits.data(), DIB_RGB_COLORS},
      {"negative width", with([](auto& h) { h.biWidth = -4; }), CBM_INIT, bits.data(),
       DIB_RGB_COLORS},
      {"zero height", with([](auto& h) { h.biHeight = 0; }), CBM_INIT, bits.data(), DIB_RGB_COLORS},
      {"huge", with([](auto& h) { h.biWidth = 1 << 20; }), 0, nullptr, DIB_RGB_COLORS},
      {"short header", with([](auto& h) { h.biSize = 12; }), CBM_INIT, bits.data(), DIB_RGB_COLORS},
      {"init without bits", good, CBM_INIT, nullptr, DIB_RGB_COLORS},
      {"palette colours", good, CBM_INIT, bits.data(), DIB_PAL_COLORS},
  };
  // The "huge" row passes no bits and no CBM_INIT, so its refusal has to come from the dimensions
  // themselves.
  for (const auto& c : cases)
    EXPECT_EQ(CreateDIBitmap(display_, &c.info.bmiHeader, c.init, c.bits, &c.info, c.usage),
              nullptr)
        << c.what;
  EXPECT_EQ(CreateDIBitmap(display_, nullptr, 0, nullptr, nullptr, DIB_RGB_COLORS), nullptr);
  EXPECT_EQ(CreateCompatibleBitmap(display_, 0, 10), nullptr);
  EXPECT_EQ(CreateCompatibleBitmap(display_, 10, 100000), nullptr);
  EXPECT_EQ(CreateCompatibleBitmap(reinterpret_cast<HDC>(0x77), 10, 10), nullptr);

  // The unchanged header is accepted here, which confirms that the rows above failed because of
  // their single change.
  HBITMAP bitmap =
      CreateDIBitmap(display_, &good.bmiHeader, CBM_INIT, bits.data(), &good, DIB_RGB_COLORS);
  ASSERT_NE(bitmap, nullptr);
  auto wider = DibInfo(8, 4, 24);
  EXPECT_EQ(GetDIBits(display_, bitmap, 0, 4, bits.data(), &wider, DIB_RGB_COLORS), 0)
      << "width differs";
  EXPECT_EQ(GetDIBits(display_, bitmap, 0, 4, bits.data(), nullptr, DIB_RGB_COLORS), 0);
  EXPECT_EQ(GetDIBits(nullptr, bitmap, 0, 4, bits.data(), &good, DIB_RGB_COLORS), 0);
  EXPECT_EQ(GetDIBits(display_, reinterpret_cast<HBITMAP>(0x1234), 0, 4, bits.data(), &good,
                      DIB_RGB_COLORS),
            0);
  // A brush handle compiles where a bitmap is expected, so the kind of object has to be checked
  // when the call runs.
  HBRUSH brush = CreateSolidBrush(0);
  EXPECT_EQ(GetDIBits(display_, brush, 0, 4, bits.data(), &good, DIB_RGB_COLORS), 0)
      << "not a bitmap";
  DeleteObject(brush);
  DeleteObject(bitmap);
  EXPECT_EQ(GetDIBits(display_, bitmap, 0, 4, bits.data(), &good, DIB_RGB_COLORS), 0) << "deleted";
}

}  // namespace
