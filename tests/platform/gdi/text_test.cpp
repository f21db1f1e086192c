// Fonts and text output: faces through the alias file, bold synthesis, alignment,
// backgrounds, and the name overlay as the frame pipeline draws it.
#include <gtest/gtest.h>

#include <string>

#include "platform/gdi/font_engine.h"
#include "platform/gdi/gdi.h"
#include "platform/win/codepage.h"
#include "tests/support/gdi_canvas.h"

namespace {

using velmora::test::BoxOf;
using velmora::test::Canvas;
using velmora::test::Xrgb;

// "楷体_GB2312" and "视频会议" as GB2312 bytes, the way the control stores them.
const std::string kKaiFace = "\xBF\xAC\xCC\xE5_GB2312";
// Two bytes encode each character, so these eight bytes convert to four code points. The layout
// test relies on that when it expects four glyphs.
const std::string kChinese = "\xCA\xD3\xC6\xB5\xBB\xE1\xD2\xE9";

// No channel here is 0 or 255, so background, yellow text and red text background differ in all
// three channels. A blend towards yellow raises red and green above 0x40 and 0x50 and lowers blue
// below 0x60, which the transparency test checks per pixel.
constexpr COLORREF kBackground = RGB(0x40, 0x50, 0x60);
constexpr COLORREF kYellow = RGB(255, 255, 0);

// A positive height asks for the whole cell and a negative one for the character height alone. The
// face is passed on as raw ANSI bytes. The caller owns the handle and deletes it after the drawing
// that uses it.
HFONT Font(int height, int weight, const std::string& face, DWORD underline = 0, DWORD strike = 0) {
  return CreateFontA(height, 0, 0, 0, weight, 0, underline, strike, DEFAULT_CHARSET, 0, 0, 0, 0,
                     face.c_str());
}

// Draws text with the given state into a fresh canvas and returns its pixels.
struct Drawn {
  // Rows run from the top down without padding, so pixel (x, y) is at y * width + x. Each value
  // has red in bits 16 to 23, green in 8 to 15 and blue in 0 to 7.
  std::vector<uint32_t> pixels;
  SIZE extent{};
};
// Measures and draws with the same device context state, so the extent can be compared with the
// pixels. The background colour defaults to red but only shows when the mode is OPAQUE; in
// TRANSPARENT mode any red pixel would be an error.
Drawn Draw(int width, int height, HFONT font, UINT align, int mode, int x, int y,
           const std::string& text, COLORREF colour = kYellow, COLORREF bk = RGB(255, 0, 0)) {
  Canvas canvas(width, height, kBackground);
  HGDIOBJ old = SelectObject(canvas.dc(), font);
  SetTextAlign(canvas.dc(), align);
  SetBkMode(canvas.dc(), mode);
  SetBkColor(canvas.dc(), bk);
  SetTextColor(canvas.dc(), colour);
  Drawn d;
  // The count is in bytes, not characters: the Chinese sample passes 8 for its four characters.
  EXPECT_TRUE(
      GetTextExtentPoint32A(canvas.dc(), text.data(), static_cast<int>(text.size()), &d.extent));
  EXPECT_TRUE(TextOutA(canvas.dc(), x, y, text.data(), static_cast<int>(text.size())));
  // The callers delete the font as soon as they have the result, and GDI does not allow deleting a
  // font that is still selected.
  SelectObject(canvas.dc(), old);
  d.pixels = canvas.Pixels();
  return d;
}

// Bold is requested throughout to show that weight does not change the chosen family. An empty
// face name must resolve as well, to the same sans family as the old system faces.
TEST(GdiFonts, FaceNamesResolveThroughTheAliasFile) {
  struct Case {
    std::string face;
    const char* family;
  } cases[] = {
      {kKaiFace, "AR PL KaitiM GB"},
      {"Courier New", "Liberation Mono"},
      {"MS Sans Serif", "Liberation Sans"},
      {"System", "Liberation Sans"},
      {"", "Liberation Sans"},
  };
  for (const auto& c : cases) {
    platform::gdi::LogicalFont font;
    font.height = 20;
    font.weight = FW_BOLD;
    // LogicalFont takes its face name in UTF-8, unlike CreateFontA, so the GB2312 name has to be
    // converted first. The ASCII names come through unchanged.
    font.face = platform::AnsiToUtf8(c.face);
    EXPECT_EQ(platform::gdi::ResolvedFamily(font), c.family) << font.face;
  }
}

TEST(GdiFonts, BoldIsSynthesisedOnlyForFacesWithoutABoldStyle) {
  struct Case {
    std::string face;
    int weight;
    bool emboldened;
  } cases[] = {
      {kKaiFace, FW_BOLD, true},
      {kKaiFace, FW_NORMAL, false},
      {"Courier New", FW_BOLD, false},  // Liberation Mono Bold exists
      {"Courier New", FW_NORMAL, false},
  };
  for (const auto& c : cases) {
    platform::gdi::LogicalFont font;
    font.height = 20;
    font.weight = c.weight;
    font.face = platform::AnsiToUtf8(c.face);
    const auto layout = platform::gdi::LayoutText(font, U"ab");
    // This stops the test before glyphs[0] is read from an empty layout.
    ASSERT_EQ(layout.glyphs.size(), 2u);
    // The flag belongs to the face that a glyph points to, so it tells which variant the layout
    // really chose for that weight.
    EXPECT_EQ(layout.glyphs[0].face->emboldened, c.emboldened) << font.face << " " << c.weight;
  }
}

// Checks the same string twice, first through the layout engine and then through the GDI calls,
// and requires both to give the same width.
TEST(GdiFonts, Gb2312TextRendersWithTheKaiFace) {
  platform::gdi::LogicalFont font;
  font.height = 20;
  font.weight = FW_BOLD;
  font.face = platform::AnsiToUtf8(kKaiFace);
  const auto layout = platform::gdi::LayoutText(font, platform::AnsiToUtf32(kChinese));
  ASSERT_EQ(layout.glyphs.size(), 4u);
  for (const auto& g : layout.glyphs) {
    EXPECT_EQ(g.face->family, "AR PL KaitiM GB");
    // A width above 8 rules out blank or sliver glyphs. The limit of 21 rows leaves one row more
    // than the 20-row cell.
    EXPECT_GT(g.glyph->width, 8);
    EXPECT_LE(g.glyph->rows, 21);
  }
  // Height 20 is positive and therefore means the cell, so ascent and descent must add up to
  // exactly 20.
  EXPECT_EQ(layout.ascent + layout.descent, 20);
  // Square ideographs: roughly a cell height each.
  EXPECT_GE(layout.width, 4 * 14);
  // With the line before, this puts four glyphs between 56 and 96 pixels, or 14 to 24 for each.
  EXPECT_LE(layout.width, 4 * 24);

  HFONT kai = Font(20, FW_BOLD, kKaiFace);
  const auto drawn = Draw(200, 40, kai, TA_LEFT | TA_TOP, TRANSPARENT, 10, 10, kChinese);
  DeleteObject(kai);
  // Anything that is not background counts as ink, so the blended edge pixels are inside the box
  // too. The right and bottom edges are exclusive: a 20-row cell drawn at row 10 ends at 30.
  const RECT box = BoxOf(drawn.pixels, 200, [](uint32_t p) { return p != Xrgb(kBackground); });
  EXPECT_EQ(drawn.extent.cx, layout.width);
  EXPECT_GE(box.left, 10);
  EXPECT_LE(box.right, 10 + layout.width + 2);
  EXPECT_GE(box.top, 10);
  EXPECT_LE(box.bottom, 30);
  // Ink has to span most of the line, so a string where only the first one or two characters were
  // drawn fails. For a width of 80 the box must be wider than 60.
  EXPECT_GT(box.right - box.left, layout.width * 3 / 4);
}

TEST(GdiFonts, AnUnknownFaceStillDrawsText) {
  HFONT font = Font(20, FW_NORMAL, "No Such Face 12345");
  const auto drawn = Draw(200, 40, font, TA_LEFT | TA_TOP, TRANSPARENT, 5, 5, "Hello");
  DeleteObject(font);
  EXPECT_GT(drawn.extent.cx, 20);
  // Only fully covered pixels have the pure text colour, so faint edge blends alone would not
  // satisfy this test.
  const RECT box = BoxOf(drawn.pixels, 200, [](uint32_t p) { return p == Xrgb(kYellow); });
  EXPECT_LT(box.left, box.right) << "some text pixels";
}

// The reference point is (176, 38), the middle of the picture's width and the strip's exclusive
// bottom. The 20-row cell thus covers rows 18 to 37, one row more than the strip, and the ink
// itself has to stay within rows 19 to 37.
TEST(GdiText, TheNameOverlayLandsCentredOnTheBottomOfItsStrip) {
  // A 352-wide picture with the 19-row strip at rows 19..37; everything else must stay.
  const int stripTop = 19, stripBottom = 38;
  for (const std::string& face : {std::string("Courier New"), kKaiFace}) {
    HFONT font = Font(20, FW_BOLD, face);
    const auto drawn =
        Draw(352, 57, font, TA_CENTER | TA_BOTTOM, TRANSPARENT, 176, stripBottom, "abc");
    DeleteObject(font);
    const RECT yellow = BoxOf(drawn.pixels, 352, [](uint32_t p) { return p == Xrgb(kYellow); });
    // This box also takes in the blended edges, so it catches faint pixels outside the strip that
    // the pure yellow box would miss.
    const RECT changed =
        BoxOf(drawn.pixels, 352, [](uint32_t p) { return p != Xrgb(kBackground); });
    ASSERT_LT(yellow.left, yellow.right) << face << ": yellow pixels exist";
    EXPECT_GE(changed.top, stripTop) << face;
    EXPECT_LE(changed.bottom, stripBottom) << face;
    // The ink is centred only roughly, because the space left and right of the letters inside
    // their cells need not be equal.
    EXPECT_NEAR((changed.left + changed.right) / 2.0, 176.0, 3.0) << face;
    // Nothing outside the text's own box, with a pixel or two of overhang for bold.
    EXPECT_GE(changed.left, 176 - drawn.extent.cx / 2 - 2) << face;
    EXPECT_LE(changed.right, 176 + drawn.extent.cx / 2 + 2) << face;
    EXPECT_EQ(drawn.extent.cy, 20) << face;
  }
}

TEST(GdiText, TheOverlayThroughAStripBitmapChangesOnlyTheStrip) {
  // The frame pipeline's way: the bottom strip of a bottom-up frame into a display-format
  // bitmap, text on it, and back.
  const int width = 352, height = 288, strip = 19;
  // A row is 352 * 3 = 1056 bytes, already a multiple of four, so the DIB rows need no padding and
  // byte offsets follow directly from the row number.
  std::vector<uint8_t> frame(width * height * 3);
  // The pattern runs from 0 to 250 and never reaches 255, so the picture cannot contain a yellow
  // pixel before the text is drawn.
  for (size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<uint8_t>(i * 7 % 251);
  const auto original = frame;
  // The header describes 19 rows although the buffer holds 288. In a bottom-up frame the lowest
  // row comes first in memory, so those 19 rows are the bottom strip and start at frame.data().
  auto info = velmora::test::DibInfo(width, strip, 24);
  // This is the size of the whole frame, 304128 bytes, while the strip takes 20064. The height in
  // the header has to decide how many rows are copied, both into the bitmap and back.
  info.bmiHeader.biSizeImage = width * height * 3;
  HDC display = CreateDCA("DISPLAY", nullptr, nullptr, nullptr);
  HDC mem = CreateCompatibleDC(display);
  // CBM_INIT fills the new bitmap from the frame, so the text is drawn over the picture and not
  // over an empty strip.
  HBITMAP bitmap =
      CreateDIBitmap(display, &info.bmiHeader, CBM_INIT, frame.data(), &info, DIB_RGB_COLORS);
  HGDIOBJ oldBitmap = SelectObject(mem, bitmap);
  // Each setter returns the value it replaces. These are kept so that the state can be put back
  // after drawing.
  const int oldMode = SetBkMode(mem, TRANSPARENT);
  const UINT oldAlign = SetTextAlign(mem, TA_CENTER | TA_BOTTOM);
  const COLORREF oldColour = SetTextColor(mem, kYellow);
  HFONT font = Font(20, FW_BOLD, kKaiFace);
  HGDIOBJ oldFont = SelectObject(mem, font);
  // The point is the bottom centre of the bitmap; y = 19 is one past its last row, as TA_BOTTOM
  // expects.
  EXPECT_TRUE(TextOutA(mem, width / 2, strip, "abc", 3));
  SelectObject(mem, oldFont);
  DeleteObject(font);
  // Restoring returns the value in force until now, so these three checks also show that drawing
  // did not alter the mode, alignment or colour.
  EXPECT_EQ(SetBkMode(mem, oldMode), TRANSPARENT);
  EXPECT_EQ(SetTextAlign(mem, oldAlign), static_cast<UINT>(TA_CENTER | TA_BOTTOM));
  EXPECT_EQ(SetTextColor(mem, oldColour), kYellow);
  // GetDIBits requires a bitmap that is not selected into a device context, so the old one goes
  // back first.
  SelectObject(mem, oldBitmap);
  EXPECT_EQ(GetDIBits(mem, bitmap, 0, strip, frame.data(), &info, DIB_RGB_COLORS), strip);
  DeleteObject(bitmap);
  DeleteDC(mem);
  DeleteDC(display);

  const size_t stripBytes = static_cast<size_t>(width) * strip * 3;
  // Memory runs from the bottom row up, so everything after the first 20064 bytes lies above the
  // strip in the picture.
  EXPECT_TRUE(std::equal(frame.begin() + stripBytes, frame.end(), original.begin() + stripBytes))
      << "rows above the strip are never changed";
  size_t yellow = 0;
  // The bytes of a 24-bit DIB pixel are in blue, green, red order, so yellow reads 0, 255, 255.
  for (size_t i = 0; i < stripBytes; i += 3)
    yellow += frame[i] == 0 && frame[i + 1] == 255 && frame[i + 2] == 255;
  EXPECT_GT(yellow, 20u);
}

TEST(GdiText, AlignmentPutsTheCellOnTheReferencePoint) {
  // Opaque red background: the red box is the text's cell.
  const int x = 100, y = 50;
  struct Case {
    UINT align;
  } cases[] = {{TA_LEFT | TA_TOP},      {TA_CENTER | TA_TOP},      {TA_RIGHT | TA_TOP},
               {TA_LEFT | TA_BOTTOM},   {TA_CENTER | TA_BOTTOM},   {TA_RIGHT | TA_BOTTOM},
               {TA_LEFT | TA_BASELINE}, {TA_CENTER | TA_BASELINE}, {TA_RIGHT | TA_BASELINE}};
  // One font serves all nine draws, which works because Draw deselects it each time.
  HFONT font = Font(20, FW_NORMAL, "MS Sans Serif");
  for (const auto& c : cases) {
    const auto drawn =
        Draw(200, 100, font, c.align, OPAQUE, x, y, "Hg", RGB(0, 0, 0), RGB(255, 0, 0));
    // Black text and red background both differ from the canvas colour, so this box is the full
    // cell and not just the ink.
    const RECT cell = BoxOf(drawn.pixels, 200, [](uint32_t p) { return p != Xrgb(kBackground); });
    EXPECT_EQ(cell.right - cell.left, drawn.extent.cx) << c.align;
    EXPECT_EQ(cell.bottom - cell.top, 20) << c.align;
    // TA_CENTER contains the bit of TA_RIGHT, and TA_LEFT is zero, so masking with TA_CENTER
    // isolates the horizontal choice. Testing single bits would mistake centre for right.
    switch (c.align & TA_CENTER) {
      case TA_LEFT:
        EXPECT_EQ(cell.left, x) << c.align;
        break;
      case TA_CENTER:
        // An odd cell width cannot be split evenly around x, hence the tolerance of one pixel.
        EXPECT_NEAR((cell.left + cell.right) / 2.0, x, 1.0) << c.align;
        break;
      case TA_RIGHT:
        EXPECT_EQ(cell.right, x) << c.align;
        break;
    }
    // The vertical flags work the same way: TA_BASELINE includes the bit of TA_BOTTOM, and TA_TOP
    // is zero.
    switch (c.align & TA_BASELINE) {
      case TA_TOP:
        EXPECT_EQ(cell.top, y) << c.align;
        break;
      case TA_BOTTOM:
        EXPECT_EQ(cell.bottom, y) << c.align;
        break;
      case TA_BASELINE:
        // The baseline sits between the cell's top and bottom, nearer the bottom.
        EXPECT_LT(cell.top, y - 10) << c.align;
        EXPECT_GT(cell.bottom, y) << c.align;
        // For y = 50 the exclusive bottom must be between 51 and 57, which leaves one to seven
        // rows below the reference point.
        EXPECT_LT(cell.bottom, y + 8) << c.align;
        break;
    }
  }
  DeleteObject(font);
}

TEST(GdiText, TransparentTextLeavesTheBackgroundAlone) {
  HFONT font = Font(20, FW_NORMAL, "Courier New");
  const auto drawn =
      Draw(120, 40, font, TA_LEFT | TA_TOP, TRANSPARENT, 5, 5, "Hi", kYellow, RGB(255, 0, 0));
  DeleteObject(font);
  for (uint32_t p : drawn.pixels) {
    // Every pixel is background, text colour or a blend of the two; never the bk colour.
    ASSERT_NE(p, Xrgb(RGB(255, 0, 0)));
    // Blending background with yellow keeps red at 0x40 or more, green at 0x50 or more and blue at
    // 0x60 or less. A trace of the red background colour would pull green below its limit.
    ASSERT_GE((p >> 16) & 0xFF, 0x40u);
    ASSERT_GE((p >> 8) & 0xFF, 0x50u);
    ASSERT_LE(p & 0xFF, 0x60u);
  }
}

TEST(GdiText, ItalicSlantsAFaceThatHasNoItalicStyle) {
  // The Kai face has only an upright style: italic is an oblique of it, leaning right.
  auto inkOf = [](DWORD italic) {
    // The font is created directly because the Font helper has no italic argument.
    HFONT font = CreateFontA(40, 0, 0, 0, FW_NORMAL, italic, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0,
                             kKaiFace.c_str());
    const auto drawn = Draw(100, 60, font, TA_LEFT | TA_TOP, TRANSPARENT, 20, 10, "l");
    DeleteObject(font);
    // Mean x of the ink in the top and in the bottom third of the cell.
    double sum[2] = {}, count[2] = {};
    // The 40-row cell covers rows 10 to 49. Rows 10 to 22 form the top part and 37 to 49 the
    // bottom part, 13 rows each; the middle is skipped.
    for (int y = 10; y < 50; ++y)
      for (int x = 0; x < 100; ++x)
        if (drawn.pixels[y * 100 + x] != Xrgb(kBackground) && (y < 23 || y >= 37)) {
          // The comparison is the array index: 0 for the top part and 1 for the bottom part.
          sum[y >= 37] += x;
          count[y >= 37] += 1;
        }
    // A positive result means the stem leans right. If either part has no ink, -100 makes the
    // expectations below fail instead of dividing by zero.
    return count[0] > 0 && count[1] > 0 ? sum[0] / count[0] - sum[1] / count[1] : -100.0;
  };
  const double upright = inkOf(0);
  const double slanted = inkOf(1);
  EXPECT_NEAR(upright, 0.0, 2.0);
  EXPECT_GT(slanted, upright + 3.0);
}

// Dots leave most of the cell empty, so an added line shows up clearly in both the pixel count and
// the ink box. The plain case comes first and is the reference for the other two.
TEST(GdiText, UnderlineAndStrikeOutAddLinesAcrossTheText) {
  struct Case {
    DWORD underline, strike;
  } cases[] = {{0, 0}, {1, 0}, {0, 1}};
  long counts[3] = {};
  RECT boxes[3] = {};
  for (int i = 0; i < 3; ++i) {
    HFONT font = Font(20, FW_NORMAL, "Courier New", cases[i].underline, cases[i].strike);
    const auto drawn =
        Draw(120, 40, font, TA_LEFT | TA_BASELINE, TRANSPARENT, 5, 25, "....", kYellow);
    DeleteObject(font);
    boxes[i] = BoxOf(drawn.pixels, 120, [](uint32_t p) { return p != Xrgb(kBackground); });
    for (uint32_t p : drawn.pixels) counts[i] += p == Xrgb(kYellow);
  }
  EXPECT_GT(counts[1], counts[0] + 20);
  EXPECT_GT(counts[2], counts[0] + 20);
  // The bottom edge is exclusive and the baseline is at 25, so this needs ink in row 25 or lower.
  EXPECT_GT(boxes[1].bottom, 25) << "the underline is below the baseline";
  EXPECT_LT(boxes[2].top, boxes[0].top) << "the strike-out is above the dots";
}

// Heights 20 and 18 name the cell and must be met exactly. Height -20 names the characters without
// internal leading, so the cell comes out larger, and 0 selects a default size.
TEST(GdiText, HeightsFollowTheCellAndCharacterRules) {
  HDC dc = CreateCompatibleDC(nullptr);
  struct Case {
    int height;
    int minCell, maxCell;
  } cases[] = {{20, 20, 20}, {18, 18, 18}, {-20, 21, 28}, {0, 12, 20}};
  for (const auto& c : cases) {
    HFONT font = Font(c.height, FW_NORMAL, "Courier New");
    HGDIOBJ old = SelectObject(dc, font);
    SIZE size{};
    ASSERT_TRUE(GetTextExtentPoint32A(dc, "Mg", 2, &size));
    EXPECT_GE(size.cy, c.minCell) << c.height;
    EXPECT_LE(size.cy, c.maxCell) << c.height;
    SelectObject(dc, old);
    DeleteObject(font);
  }
  SIZE size{};
  // A negative count is refused and not taken as "up to the terminator". A null string with a
  // nonzero count fails as well.
  EXPECT_FALSE(GetTextExtentPoint32A(dc, "x", -1, &size));
  EXPECT_FALSE(GetTextExtentPoint32A(dc, nullptr, 3, &size));
  EXPECT_FALSE(GetTextExtentPoint32A(dc, "x", 1, nullptr));
  EXPECT_FALSE(TextOutA(dc, 0, 0, nullptr, 3));
  EXPECT_FALSE(TextOutA(dc, 0, 0, "x", -2));
  // Drawing no characters is a success, unlike the malformed calls around it.
  EXPECT_TRUE(TextOutA(dc, 0, 0, "", 0));
  EXPECT_FALSE(TextOutA(nullptr, 0, 0, "x", 1));
  DeleteDC(dc);
}

TEST(GdiText, BytesThatAreNotGb2312StillDrawSomething) {
  HFONT font = Font(20, FW_NORMAL, kKaiFace);
  // The last byte has nothing after it, so the conversion also meets a string that ends in the
  // middle of a pair. Draw itself checks that measuring and drawing succeed.
  const std::string bad = "\xFF\xFF\x81";
  const auto drawn = Draw(120, 40, font, TA_LEFT | TA_TOP, TRANSPARENT, 5, 5, bad);
  DeleteObject(font);
  EXPECT_GT(drawn.extent.cx, 0);
}

}  // namespace
