// Video drawing into memory bitmaps and window surfaces.
#include "platform/vfw/drawdib.h"

#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <thread>
#include <vector>

#include "platform/gdi/gdi.h"
#include "platform/vfw/barcode.h"
#include "platform/vfw/pattern_driver.h"
#include "platform/win/window.h"
#include "tests/support/gdi_canvas.h"

namespace {

using velmora::test::Canvas;

// What every canvas starts filled with; 0x00102030 as the pixels read back.
constexpr COLORREF kBackground = RGB(0x10, 0x20, 0x30);

// The height keeps its sign here, and the sign carries the row order: 2 describes rows stored
// bottom-up, -2 the same rows stored top-down.
BITMAPINFOHEADER Header(int width, int height, int bits) {
  return velmora::test::DibInfo(width, height, bits).bmiHeader;
}

// A distinct colour for every picture pixel (x, y), top-down.
uint32_t ColourAt(int x, int y) {
  // Red follows the column, green the row and blue their sum, so a pixel taken from the wrong
  // column or row shows. Pixel (1, 2) gives 37, 106 and 51, which is 0x00256A33. Both factors are
  // odd, so red or green repeats only after 256 columns or rows, and the top byte stays zero as it
  // does in the pixels read back.
  return static_cast<uint32_t>(((x * 37) & 0xFF) << 16 | ((y * 53) & 0xFF) << 8 |
                               ((x + y) * 17 & 0xFF));
}

// A bottom-up 24-bit frame of ColourAt.
std::vector<uint8_t> Frame24(int width, int height) {
  // Rows are packed with no padding to four bytes: a width of 5 makes rows of 15 bytes. The tests
  // rely on DrawDibDraw reading them the same way.
  std::vector<uint8_t> f(static_cast<size_t>(width) * height * 3);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      // Row y from the top is stored at memory row height - 1 - y, so in a frame of four rows the
      // top one comes last. Headers for these frames therefore need a positive height.
      uint8_t* p = f.data() + ((height - 1 - y) * width + x) * 3;
      const uint32_t c = ColourAt(x, y);
      // Bytes in memory run blue, green, red, the reverse of how the 0x00RRGGBB value reads.
      p[0] = c & 0xFF, p[1] = (c >> 8) & 0xFF, p[2] = (c >> 16) & 0xFF;
    }
  return f;
}

// Draws one ColourAt frame per case and checks the whole canvas, so a destination that is a pixel
// too large, too small or shifted fails just as a wrong sample does.
TEST(VfwDrawDib, StretchesAndShrinksOntoTheExpectedPixels) {
  struct Case {
    const char* what;
    int srcW, srcH, dstX, dstY, dstW, dstH;
  } cases[] = {
      {"2x at the origin", 4, 4, 0, 0, 8, 8},
      {"2x at an offset", 5, 3, 3, 5, 10, 6},
      {"half", 8, 8, 0, 0, 4, 4},
      {"half at an offset", 16, 12, 7, 2, 8, 6},
      {"same size", 6, 4, 1, 1, 6, 4},
      {"3x across, 1x down", 4, 4, 0, 0, 12, 4},
  };
  for (const auto& c : cases) {
    Canvas canvas(24, 20, kBackground);
    auto frame = Frame24(c.srcW, c.srcH);
    auto header = Header(c.srcW, c.srcH, 24);
    // A new handle for each case keeps one case's scaling from reaching the next; reuse of a
    // handle has its own test further down.
    HDRAWDIB hdd = DrawDibOpen();
    ASSERT_TRUE(DrawDibDraw(hdd, canvas.dc(), c.dstX, c.dstY, c.dstW, c.dstH, &header, frame.data(),
                            0, 0, c.srcW, c.srcH, 0));
    DrawDibClose(hdd);
    const auto px = canvas.Pixels();
    // For "2x at an offset", canvas column 6 is destination column 3 and takes source column 3 * 5
    // / 10 = 1. For "half", column 3 takes 3 * 8 / 4 = 6. Integer division rounds down, which is
    // the rule the drawing has to match at every edge between two source pixels.
    for (int y = 0; y < 20; ++y)
      for (int x = 0; x < 24; ++x) {
        const bool inside =
            x >= c.dstX && x < c.dstX + c.dstW && y >= c.dstY && y < c.dstY + c.dstH;
        // Nearest sampling: destination pixel i takes source pixel i * src / dst.
        const uint32_t want =
            inside ? ColourAt((x - c.dstX) * c.srcW / c.dstW, (y - c.dstY) * c.srcH / c.dstH)
                   : 0x00102030;
        ASSERT_EQ(px[y * 24 + x], want) << c.what << " at " << x << "," << y;
      }
  }
}

TEST(VfwDrawDib, BottomUpRowsComeOutTopDownAndTopDownFramesStaySo) {
  // Two rows: the first in memory red, the second blue.
  std::vector<uint8_t> frame{0, 0, 255, 0, 0, 255, 255, 0, 0, 255, 0, 0};
  struct Case {
    // The same bytes are used for both cases and only the sign of the height changes. With 2 the
    // first row in memory is the bottom one, so blue comes out on top; with -2 the first row is
    // the top one and red does.
    int height;
    uint32_t top, bottom;
  } cases[] = {{2, 0x0000FF, 0xFF0000}, {-2, 0xFF0000, 0x0000FF}};
  for (const auto& c : cases) {
    Canvas canvas(2, 2, kBackground);
    auto header = Header(2, c.height, 24);
    HDRAWDIB hdd = DrawDibOpen();
    ASSERT_TRUE(DrawDibDraw(hdd, canvas.dc(), 0, 0, 2, 2, &header, frame.data(), 0, 0, 2, 2, 0));
    DrawDibClose(hdd);
    const auto px = canvas.Pixels();
    // The canvas is two pixels wide, so index 0 starts the top row and index 2 the bottom row.
    EXPECT_EQ(px[0], c.top) << c.height;
    EXPECT_EQ(px[2], c.bottom) << c.height;
  }
}

TEST(VfwDrawDib, Rgb555DrawsTheColoursOfIts24BitEquivalent) {
  const int w = 16, h = 8;
  std::vector<uint8_t> f16(w * h * 2), f24(w * h * 3);
  for (int i = 0; i < w * h; ++i) {
    // The factors 7, 13 and 3 are odd, so within any 32 pixels in a row each channel passes
    // through all 32 of its levels, in a different order from the other two.
    const int r = (i * 7) & 31, g = (i * 13) & 31, b = (i * 3) & 31;
    const uint16_t v = static_cast<uint16_t>(r << 10 | g << 5 | b);
    f16[2 * i] = v & 0xFF, f16[2 * i + 1] = v >> 8;
    // A five-bit level is widened by repeating its top three bits below it: 31 becomes 248 + 7 =
    // 255 and 16 becomes 128 + 4 = 132. Shifting alone would leave full white at 248.
    f24[3 * i] = static_cast<uint8_t>(b << 3 | b >> 2);
    f24[3 * i + 1] = static_cast<uint8_t>(g << 3 | g >> 2);
    f24[3 * i + 2] = static_cast<uint8_t>(r << 3 | r >> 2);
  }
  Canvas a(32, 16, kBackground), b(32, 16, kBackground);
  auto h16 = Header(w, h, 16), h24 = Header(w, h, 24);
  HDRAWDIB hdd = DrawDibOpen();
  // Both frames are stretched to twice their size through one handle, so the second draw also has
  // to drop whatever the handle kept for 16 bits.
  ASSERT_TRUE(DrawDibDraw(hdd, a.dc(), 0, 0, 32, 16, &h16, f16.data(), 0, 0, w, h, 0));
  ASSERT_TRUE(DrawDibDraw(hdd, b.dc(), 0, 0, 32, 16, &h24, f24.data(), 0, 0, w, h, 0));
  DrawDibClose(hdd);
  EXPECT_EQ(a.Pixels(), b.Pixels());
}

TEST(VfwDrawDib, ClipsToTheTargetAndLeavesTheRestAlone) {
  Canvas canvas(10, 10, kBackground);
  auto frame = Frame24(8, 8);
  auto header = Header(8, 8, 24);
  HDRAWDIB hdd = DrawDibOpen();
  // Half off the left and top, and far past the right and bottom.
  ASSERT_TRUE(DrawDibDraw(hdd, canvas.dc(), -4, -4, 16, 16, &header, frame.data(), 0, 0, 8, 8, 0));
  // A destination that misses the surface altogether is still a successful draw, and it must leave
  // the picture from the first draw as it was.
  ASSERT_TRUE(
      DrawDibDraw(hdd, canvas.dc(), 100000, 100000, 16, 16, &header, frame.data(), 0, 0, 8, 8, 0));
  DrawDibClose(hdd);
  const auto px = canvas.Pixels();
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 10; ++x) {
      // Sampling counts from the destination's own corner and not from the clipped edge. Canvas
      // column 0 is destination column 4 and shows source column 2; starting from source column 0
      // there would shift the picture.
      const uint32_t want = x < 12 && y < 12 ? ColourAt((x + 4) / 2, (y + 4) / 2) : 0x00102030;
      ASSERT_EQ(px[y * 10 + x], want) << x << "," << y;
    }
}

// A bottom-up RGB555 frame of ColourAt's upper five bits, and what it draws as.
std::vector<uint8_t> Frame555(int width, int height) {
  std::vector<uint8_t> f(static_cast<size_t>(width) * height * 2);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const uint32_t c = ColourAt(x, y);
      // Keeps the top five bits of each channel, red highest and bit 15 clear. 0x00256A33 has
      // levels 4, 13 and 6, which pack to 0x11A6, stored low byte first.
      const uint16_t v = static_cast<uint16_t>(((c >> 19) & 0x1F) << 10 | ((c >> 11) & 0x1F) << 5 |
                                               ((c >> 3) & 0x1F));
      uint8_t* p = f.data() + ((height - 1 - y) * width + x) * 2;
      p[0] = v & 0xFF, p[1] = v >> 8;
    }
  return f;
}
// Follows a colour through Frame555 and back: the low three bits of each channel are lost and the
// top five are widened. 0x00256A33 comes out as 0x00216B31, so comparing 16-bit draws with
// ColourAt itself would fail.
uint32_t Drawn555(uint32_t c) {
  auto widen = [](uint32_t v) { return (v << 3) | (v >> 2); };
  return widen((c >> 19) & 0x1F) << 16 | widen((c >> 11) & 0x1F) << 8 | widen((c >> 3) & 0x1F);
}

TEST(VfwDrawDib, AnUnscaledDrawCopiesEveryPixelOfAnyWidthAndClips) {
  // Widths on both sides of the four- and eight-pixel steps of the row conversions, a source
  // rectangle inside the frame, and destinations partly off each side.
  struct Place {
    int x, y;
  };
  for (const int bits : {24, 16})
    for (int width = 1; width <= 37; ++width) {
      // At (-5, -1) widths up to 5 lie wholly off the left side and must still succeed, while
      // wider ones lose five columns and a row. At (20, 4) widths above 20 run past the right
      // edge. At (3, 2) the widest, 37, ends exactly at column 40.
      for (const Place at : {Place{0, 0}, Place{3, 2}, Place{-5, -1}, Place{20, 4}}) {
        Canvas canvas(40, 8, kBackground);
        // The frame has one spare column or row on each side of the part drawn, so a draw that
        // ignores the source offset shows wrong colours. With six rows, memory rows 1 to 4 are
        // also rows 4 to 1 from the top, so the rectangle is the same one counted from either end.
        auto frame = bits == 24 ? Frame24(width + 2, 6) : Frame555(width + 2, 6);
        auto header = Header(width + 2, 6, bits);
        HDRAWDIB hdd = DrawDibOpen();
        // Columns 1 .. width of memory rows 1 .. 4 (rows 1 .. 4 from the top, bottom-up).
        ASSERT_TRUE(DrawDibDraw(hdd, canvas.dc(), at.x, at.y, width, 4, &header, frame.data(), 1, 1,
                                width, 4, 0));
        DrawDibClose(hdd);
        const auto px = canvas.Pixels();
        for (int y = 0; y < 8; ++y)
          for (int x = 0; x < 40; ++x) {
            const int sx = x - at.x, sy = y - at.y;
            const bool inside = sx >= 0 && sx < width && sy >= 0 && sy < 4;
            // Outside the picture sx or sy may be negative; the colour worked out then is
            // meaningless and the next line discards it.
            const uint32_t colour = ColourAt(1 + sx, 1 + sy);
            const uint32_t want = !inside ? 0x00102030 : bits == 24 ? colour : Drawn555(colour);
            ASSERT_EQ(px[y * 40 + x], want) << bits << " bits, width " << width << " at " << at.x
                                            << "," << at.y << ": pixel " << x << "," << y;
          }
      }
    }
}

// One handle lives through all the steps, each a full round of DrawDibBegin, DrawDibDraw and
// DrawDibEnd. If anything kept from an earlier size or format were used again, the pixels of a
// later step would be wrong.
TEST(VfwDrawDib, ChangingSizesOnOneHandleRebuildsItsSetUp) {
  HDRAWDIB hdd = DrawDibOpen();
  // The second step changes the destination alone and the third the source size as well. The last
  // differs from the one before it only in its bits, and asks again for exactly what the first
  // step asked for.
  struct Step {
    int srcW, srcH, bits, dstW, dstH;
  } steps[] = {
      {4, 4, 24, 8, 8}, {4, 4, 24, 4, 4}, {6, 2, 24, 12, 8}, {4, 4, 16, 8, 8}, {4, 4, 24, 8, 8}};
  for (const auto& s : steps) {
    Canvas canvas(12, 8, kBackground);
    auto header = Header(s.srcW, s.srcH, s.bits);
    ASSERT_TRUE(DrawDibBegin(hdd, canvas.dc(), s.dstW, s.dstH, &header, s.srcW, s.srcH, 0));
    std::vector<uint8_t> frame;
    if (s.bits == 24) {
      frame = Frame24(s.srcW, s.srcH);
    } else {
      frame.assign(static_cast<size_t>(s.srcW) * s.srcH * 2, 0);
      for (int y = 0; y < s.srcH; ++y)  // row y from the top: grey level y
        for (int x = 0; x < s.srcW; ++x) {
          // 0x421 has a one at the bottom of each five-bit field, so multiplying by a level sets
          // all three channels to it. Row 1 has level 8 and the value 0x2108. The highest row is
          // 3, level 24, which still fits in five bits.
          const uint16_t v = static_cast<uint16_t>(y * 8 * 0x421);
          frame[((s.srcH - 1 - y) * s.srcW + x) * 2] = v & 0xFF;
          frame[((s.srcH - 1 - y) * s.srcW + x) * 2 + 1] = v >> 8;
        }
    }
    ASSERT_TRUE(DrawDibDraw(hdd, canvas.dc(), 0, 0, s.dstW, s.dstH, &header, frame.data(), 0, 0,
                            s.srcW, s.srcH, 0));
    const auto px = canvas.Pixels();
    for (int y = 0; y < s.dstH; ++y)
      for (int x = 0; x < s.dstW; ++x) {
        const int sx = x * s.srcW / s.dstW, sy = y * s.srcH / s.dstH;
        // The level widened to eight bits as the drawing does it: row 1 has level 8, which becomes
        // 64 + 2 = 66, so the pixel is 0x00424242.
        const uint32_t grey = static_cast<uint32_t>((sy * 8) << 3 | (sy * 8) >> 2);
        const uint32_t want = s.bits == 24 ? ColourAt(sx, sy) : grey << 16 | grey << 8 | grey;
        ASSERT_EQ(px[y * 12 + x], want)
            << s.srcW << "x" << s.srcH << "x" << s.bits << " at " << x << "," << y;
      }
    // DrawDibEnd ends the set-up but not the handle: the next step begins on the same one.
    ASSERT_TRUE(DrawDibEnd(hdd));
  }
  DrawDibClose(hdd);
}

TEST(VfwDrawDib, RowsThatAreNotAMultipleOfFourBytesDrawToo) {
  Canvas canvas(10, 6, kBackground);
  // If rows were taken as padded to 16 bytes, the second row in memory would be read one byte too
  // far on and the third two. The picture is doubled to fill the canvas exactly, so there is no
  // background to allow for.
  auto frame = Frame24(5, 3);  // 15-byte rows
  auto header = Header(5, 3, 24);
  HDRAWDIB hdd = DrawDibOpen();
  ASSERT_TRUE(DrawDibDraw(hdd, canvas.dc(), 0, 0, 10, 6, &header, frame.data(), 0, 0, 5, 3, 0));
  DrawDibClose(hdd);
  const auto px = canvas.Pixels();
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 10; ++x) ASSERT_EQ(px[y * 10 + x], ColourAt(x / 2, y / 2)) << x << "," << y;
}

TEST(VfwDrawDib, RefusesWhatItCannotDraw) {
  Canvas canvas(8, 8, kBackground);
  auto frame = Frame24(4, 4);
  auto good = Header(4, 4, 24);
  auto bits8 = Header(4, 4, 8);
  auto compressed = Header(4, 4, 24);
  compressed.biCompression = 0x30385056;
  auto noWidth = Header(0, 4, 24);
  auto shortHeader = Header(4, 4, 24);
  // Shorter than the 40 bytes of a BITMAPINFOHEADER, though every other field is good.
  shortHeader.biSize = 12;
  HDRAWDIB open = DrawDibOpen();
  // Opened while the first handle is still open, so the two values differ, and no handle is opened
  // after it is closed that could bring its value back into use.
  HDRAWDIB closed = DrawDibOpen();
  DrawDibClose(closed);
  HDC deletedDc = CreateCompatibleDC(nullptr);
  DeleteDC(deletedDc);
  struct Case {
    const char* what;
    HDRAWDIB hdd;
    HDC hdc;
    int w, h;
    BITMAPINFOHEADER* header;
    void* bits;
  } cases[] = {
      {"null handle", nullptr, canvas.dc(), 8, 8, &good, frame.data()},
      {"closed handle", closed, canvas.dc(), 8, 8, &good, frame.data()},
      {"made-up handle", reinterpret_cast<HDRAWDIB>(0x1234), canvas.dc(), 8, 8, &good,
       frame.data()},
      {"null dc", open, nullptr, 8, 8, &good, frame.data()},
      {"deleted dc", open, deletedDc, 8, 8, &good, frame.data()},
      {"zero width", open, canvas.dc(), 0, 8, &good, frame.data()},
      {"zero height", open, canvas.dc(), 8, 0, &good, frame.data()},
      {"negative width", open, canvas.dc(), -5, 8, &good, frame.data()},
      {"null header", open, canvas.dc(), 8, 8, nullptr, frame.data()},
      {"null bits", open, canvas.dc(), 8, 8, &good, nullptr},
      {"8 bits", open, canvas.dc(), 8, 8, &bits8, frame.data()},
      {"compressed", open, canvas.dc(), 8, 8, &compressed, frame.data()},
      {"no width", open, canvas.dc(), 8, 8, &noWidth, frame.data()},
      {"short header", open, canvas.dc(), 8, 8, &shortHeader, frame.data()},
  };
  // Taken once before all the cases: a refused draw must not touch a single pixel, and the
  // comparison after the loop covers them all together.
  const auto before = canvas.Pixels();
  for (const auto& c : cases) {
    EXPECT_FALSE(DrawDibDraw(c.hdd, c.hdc, 0, 0, c.w, c.h, c.header, c.bits, 0, 0, 4, 4, 0))
        << c.what;
    // DrawDibBegin is given no picture bits, so the case with null bits would be an ordinary valid
    // call for it and is left out.
    if (c.bits != nullptr) {
      EXPECT_FALSE(DrawDibBegin(c.hdd, c.hdc, c.w, c.h, c.header, 4, 4, 0)) << c.what;
    }
  }
  EXPECT_EQ(canvas.Pixels(), before);
  // Closing or ending a closed handle is refused as well. The open one has been through all the
  // refusals above and must still close normally.
  EXPECT_FALSE(DrawDibClose(closed));
  EXPECT_FALSE(DrawDibEnd(closed));
  EXPECT_TRUE(DrawDibClose(open));
}

// A planar 4:2:0 header: 5 x 3 pixels have chroma planes of 3 x 2, 15 + 2 x 6 = 27 bytes.
BITMAPINFOHEADER PlanarHeader(int width, int height) {
  // Starts from a 24-bit header and turns it into a planar one. The image size is set to zero,
  // meaning not given, and the cases that test it fill in their own.
  BITMAPINFOHEADER h = Header(width, height, 24);
  h.biBitCount = 12;
  h.biCompression = BI_I420;
  h.biSizeImage = 0;
  return h;
}

TEST(VfwDrawDib, APlanarHeaderIsTakenOnlyWhenItsPlanesFitWhatItSays) {
  // Luma 200 and neutral chroma: light grey wherever drawn.
  std::vector<uint8_t> planes(27, 128);
  // The first 5 x 3 = 15 bytes are the luma plane; the remaining 12 are both chroma planes and
  // stay at the neutral 128.
  std::fill_n(planes.begin(), 15, 200);
  struct Case {
    const char* what;
    BITMAPINFOHEADER header;
    bool draws;
  } cases[] = {
      {"image size not given", PlanarHeader(5, 3), true},
      {"image size exactly the planes'",
       [] {
         auto h = PlanarHeader(5, 3);
         h.biSizeImage = 27;
         return h;
       }(),
       true},
      {"negative height (still top-down)", PlanarHeader(5, -3), true},
      {"image size a byte short",
       [] {
         auto h = PlanarHeader(5, 3);
         h.biSizeImage = 26;
         return h;
       }(),
       false},
      {"16 bits",
       [] {
         auto h = PlanarHeader(5, 3);
         h.biBitCount = 16;
         return h;
       }(),
       false},
      {"two planes",
       [] {
         auto h = PlanarHeader(5, 3);
         h.biPlanes = 2;
         return h;
       }(),
       false},
      {"no width", PlanarHeader(0, 3), false},
      {"no height", PlanarHeader(5, 0), false},
      {"wider than a window", PlanarHeader(platform::kMaxWindowExtent + 1, 3), false},
      {"short header",
       [] {
         // One byte less than a full BITMAPINFOHEADER.
         auto h = PlanarHeader(5, 3);
         h.biSize = 39;
         return h;
       }(),
       false},
  };
  for (auto& c : cases) {
    Canvas canvas(8, 8, kBackground);
    HDRAWDIB hdd = DrawDibOpen();
    EXPECT_EQ(
        DrawDibDraw(hdd, canvas.dc(), 1, 1, 5, 3, &c.header, planes.data(), 0, 0, 5, 3, 0) != FALSE,
        c.draws)
        << c.what;
    DrawDibClose(hdd);
    const auto px = canvas.Pixels();
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 8; ++x) {
        // The picture is drawn unscaled at (1, 1) and covers columns 1 to 5 and rows 1 to 3. When
        // the header is refused nothing counts as inside, so the whole canvas must still be
        // background.
        const bool inside = c.draws && x >= 1 && x < 6 && y >= 1 && y < 4;
        // (200 - 16) x 255 / 219 = 214.2
        ASSERT_EQ(px[y * 8 + x], inside ? 0x00D6D6D6u : 0x00102030u)
            << c.what << " at " << x << "," << y;
      }
  }
}

LRESULT CALLBACK PlainProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  return DefWindowProcA(h, m, w, l);
}

TEST(VfwDrawDib, DrawsIntoAWindowSurfaceAndCountsTheFrame) {
  WNDCLASSA wc{};
  wc.lpfnWndProc = PlainProc;
  wc.lpszClassName = "DrawDibTestWindow";
  RegisterClassA(&wc);
  HWND hwnd = CreateWindowExA(0, "DrawDibTestWindow", "", WS_OVERLAPPED, 0, 0, 704, 576, nullptr,
                              nullptr, nullptr, nullptr);
  ASSERT_NE(hwnd, nullptr);
  platform::capture::PatternDriver driver;
  std::vector<uint8_t> frame(352 * 288 * 3);
  ASSERT_TRUE(driver.ReadFrame(frame));
  // Read from the frame before it is drawn, and compared below with what is read from the window,
  // where the picture is twice as large.
  const auto stamp = platform::ReadBarcode(frame, 352, 288);
  ASSERT_TRUE(stamp.has_value());
  auto header = Header(352, 288, 24);
  HDC hdc = GetDC(hwnd);
  HDRAWDIB hdd = DrawDibOpen();
  // The count is compared with its value just before the draw, so the test does not depend on
  // where a new window's count starts.
  const uint64_t drawn = platform::FramesDrawn(hwnd);
  ASSERT_TRUE(DrawDibDraw(hdd, hdc, 0, 0, 704, 576, &header, frame.data(), 0, 0, 352, 288, 0));
  EXPECT_EQ(platform::FramesDrawn(hwnd), drawn + 1);
  DrawDibClose(hdd);
  ReleaseDC(hwnd, hdc);
  const uint64_t generation = platform::SurfaceGeneration(hwnd);
  EXPECT_EQ(platform::ReadWindowBarcode(hwnd, RECT{0, 0, 704, 576}, 352, 288), stamp);
  EXPECT_EQ(platform::SurfaceGeneration(hwnd), generation) << "reading is no change";
  // Top byte of every pixel is zero, as text and fills leave it, from planes as well.
  for (uint32_t p : platform::CopyWindowSurface(hwnd).pixels) ASSERT_EQ(p >> 24, 0u);
  // Twelve bits a pixel: 101376 bytes of luma and two chroma planes of 25344 each. Chroma is 235
  // too, so the colour is far from neutral; only the top byte of the result matters here.
  std::vector<uint8_t> planes(352 * 288 * 3 / 2, 235);
  auto planar = PlanarHeader(352, 288);
  hdc = GetDC(hwnd);
  hdd = DrawDibOpen();
  ASSERT_TRUE(DrawDibDraw(hdd, hdc, 0, 0, 704, 576, &planar, planes.data(), 0, 0, 352, 288, 0));
  for (uint32_t p : platform::CopyWindowSurface(hwnd).pixels) ASSERT_EQ(p >> 24, 0u);
  // The view is told what was drawn: the destination inside the surface.
  (void)platform::TakeSurfaceDamage(hwnd);
  // The damage taken just above is dropped, because it would include the earlier draws over the
  // whole window and hide the extent of this one.
  ASSERT_TRUE(DrawDibDraw(hdd, hdc, 600, -20, 352, 288, &planar, planes.data(), 0, 0, 352, 288, 0));
  // The destination spans columns 600 to 951 and rows -20 to 267. Cut to the 704 x 576 surface,
  // that leaves 600 to 704 across and 0 to 268 down, with right and bottom exclusive.
  const RECT damage = platform::TakeSurfaceDamage(hwnd);
  EXPECT_EQ(damage.left, 600);
  EXPECT_EQ(damage.top, 0);
  EXPECT_EQ(damage.right, 704);
  EXPECT_EQ(damage.bottom, 268);
  DrawDibClose(hdd);
  ReleaseDC(hwnd, hdc);
  DestroyWindow(hwnd);
  // A DC whose window is gone draws nothing and does not crash.
  HDC stale = GetDC(hwnd);
  EXPECT_EQ(stale, nullptr);
}

TEST(VfwDrawDib, TheDrawObserverSeesEachWindowDrawAsItWasDrawn) {
  WNDCLASSA wc{};
  wc.lpfnWndProc = PlainProc;
  wc.lpszClassName = "DrawDibObserverWindow";
  RegisterClassA(&wc);
  HWND hwnd = CreateWindowExA(0, "DrawDibObserverWindow", "", WS_OVERLAPPED, 0, 0, 704, 576,
                              nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(hwnd, nullptr);
  platform::capture::PatternDriver driver;
  std::vector<uint8_t> frame(352 * 288 * 3);
  ASSERT_TRUE(driver.ReadFrame(frame));
  const auto stamp = platform::ReadBarcode(frame, 352, 288);
  ASSERT_TRUE(stamp.has_value());

  struct Seen {
    HWND hwnd;
    RECT dest;
    int width, height;
    std::optional<uint32_t> stamp;  // read from the surface inside the observer
  };
  // The observer below writes here through a reference, so it has to be removed before this vector
  // goes out of scope.
  std::vector<Seen> seen;
  const platform::DrawObserver previous =
      platform::SetDrawObserver([&](HWND h, const RECT& dest, int w, int hgt) {
        // Reading the barcode inside the call shows that the picture is already on the surface
        // when the observer runs, and that the observer may read the surface itself.
        seen.push_back({h, dest, w, hgt, platform::ReadWindowBarcode(h, dest, w, hgt)});
      });
  EXPECT_FALSE(previous);

  auto header = Header(352, 288, 24);
  HDC hdc = GetDC(hwnd);
  HDRAWDIB hdd = DrawDibOpen();
  ASSERT_TRUE(DrawDibDraw(hdd, hdc, 0, 0, 704, 576, &header, frame.data(), 0, 0, 352, 288, 0));
  // A memory DC belongs to no window: not observed.
  Canvas canvas(64, 64, kBackground);
  ASSERT_TRUE(
      DrawDibDraw(hdd, canvas.dc(), 0, 0, 64, 64, &header, frame.data(), 0, 0, 352, 288, 0));
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].hwnd, hwnd);
  EXPECT_EQ(seen[0].dest.right, 704);
  EXPECT_EQ(seen[0].dest.bottom, 576);
  // The observer gets the size of the source picture here, not the 704 x 576 it was stretched to,
  // which arrives in dest. The barcode reader needs both.
  EXPECT_EQ(seen[0].width, 352);
  EXPECT_EQ(seen[0].height, 288);
  EXPECT_EQ(seen[0].stamp, stamp);

  // Removed, it is called no more.
  EXPECT_TRUE(platform::SetDrawObserver({}));
  ASSERT_TRUE(DrawDibDraw(hdd, hdc, 0, 0, 704, 576, &header, frame.data(), 0, 0, 352, 288, 0));
  EXPECT_EQ(seen.size(), 1u);
  DrawDibClose(hdd);
  ReleaseDC(hwnd, hdc);
  DestroyWindow(hwnd);
}

TEST(VfwDrawDib, APreviewFromAnotherThreadNeverTearsAFrame) {
  // As the capture thread previews into a window while its own thread reads the surface.
  WNDCLASSA wc{};
  wc.lpfnWndProc = PlainProc;
  wc.lpszClassName = "DrawDibThreadWindow";
  RegisterClassA(&wc);
  HWND hwnd = CreateWindowExA(0, "DrawDibThreadWindow", "", WS_OVERLAPPED, 0, 0, 176, 144, nullptr,
                              nullptr, nullptr, nullptr);
  ASSERT_NE(hwnd, nullptr);
  std::vector<uint8_t> red(88 * 72 * 3), blue(88 * 72 * 3);
  // Each frame is one solid colour, red in byte 2 of a pixel and blue in byte 0, so a surface
  // holding parts of two frames shows two colours.
  for (size_t i = 0; i < red.size(); i += 3) red[i + 2] = 255, blue[i] = 255;
  std::atomic<bool> done{false};
  std::thread capture([&] {
    auto header = Header(88, 72, 24);
    for (int i = 0; i < 200; ++i) {
      HDC hdc = GetDC(hwnd);
      HDRAWDIB hdd = DrawDibOpen();
      DrawDibDraw(hdd, hdc, 0, 0, 176, 144, &header, (i % 2 ? blue : red).data(), 0, 0, 88, 72, 0);
      DrawDibClose(hdd);
      ReleaseDC(hwnd, hdc);
    }
    done = true;
  });
  int copies = 0;
  // The drawing thread may finish before the first copy is made; the second condition still makes
  // sure that one is checked.
  while (!done || copies == 0) {
    const auto copy = platform::CopyWindowSurface(hwnd);
    // Any pixel will do as the reference, since a whole copy must be one colour. That holds for a
    // copy made before the first draw too, when the surface has no picture yet.
    const uint32_t first = copy.pixels[0];
    for (uint32_t p : copy.pixels) ASSERT_EQ(p, first);
    ++copies;
  }
  // The thread uses the window until its last draw, so it is joined before the count is read and
  // the window destroyed.
  capture.join();
  EXPECT_GE(platform::FramesDrawn(hwnd), 200u);
  DestroyWindow(hwnd);
}

}  // namespace
