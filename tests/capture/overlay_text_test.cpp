// DrawOverlayText with real fonts into a memory bitmap: where the text lands for each
// alignment kind, its colour, and the DC's state left as it was.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "capture/overlay_text.h"
#include "platform/gdi/gdi.h"

namespace capture {
namespace {

constexpr int kWidth = 240;
constexpr int kHeight = 48;
constexpr COLORREF kYellow = 0x0000FFFF;

// A memory DC with a black bitmap selected, and its pixels read back top-down.
class MemoryCanvas {
 public:
  MemoryCanvas() {
    display_ = CreateDCA("DISPLAY", nullptr, nullptr, nullptr);
    dc_ = CreateCompatibleDC(display_);
    bitmap_ = CreateCompatibleBitmap(display_, kWidth, kHeight);
    previous_ = SelectObject(dc_, bitmap_);
    const RECT all = {0, 0, kWidth, kHeight};
    HBRUSH black = CreateSolidBrush(0);
    FillRect(dc_, &all, black);
    DeleteObject(black);
  }
  ~MemoryCanvas() {
    SelectObject(dc_, previous_);
    DeleteObject(bitmap_);
    DeleteDC(dc_);
    DeleteDC(display_);
  }
  HDC dc() const { return dc_; }

  // Pixels whose blue, green and red pass the test, as (x, y) with y counted from the top.
  template <typename Pred>
  std::vector<POINT> PixelsWhere(Pred pred) {
    SelectObject(dc_, previous_);
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = kWidth;
    info.bmiHeader.biHeight = -kHeight;  // top-down
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 24;
    std::vector<uint8_t> bgr(kWidth * kHeight * 3);
    EXPECT_EQ(GetDIBits(display_, bitmap_, 0, kHeight, bgr.data(), &info, DIB_RGB_COLORS), kHeight);
    SelectObject(dc_, bitmap_);
    std::vector<POINT> out;
    for (int y = 0; y < kHeight; ++y) {
      for (int x = 0; x < kWidth; ++x) {
        const uint8_t* p = &bgr[(y * kWidth + x) * 3];
        if (pred(p[0], p[1], p[2])) out.push_back({x, y});
      }
    }
    return out;
  }
  std::vector<POINT> YellowPixels() {
    return PixelsWhere([](int b, int g, int r) { return b < 60 && g > 200 && r > 200; });
  }
  std::vector<POINT> BluishPixels() {
    return PixelsWhere([](int b, int, int) { return b > 100; });
  }

 private:
  HDC display_ = nullptr;
  HDC dc_ = nullptr;
  HBITMAP bitmap_ = nullptr;
  HGDIOBJ previous_ = nullptr;
};

struct Bounds {
  LONG left = kWidth, right = -1, top = kHeight, bottom = -1;
};
Bounds BoundsOf(const std::vector<POINT>& points) {
  Bounds b;
  for (const POINT& p : points) {
    b.left = std::min(b.left, p.x);
    b.right = std::max(b.right, p.x);
    b.top = std::min(b.top, p.y);
    b.bottom = std::max(b.bottom, p.y);
  }
  return b;
}

TEST(CaptureOverlayTextAlignTest, KindsMapToBottomAlignments) {
  EXPECT_EQ(OverlayTextAlign(0), 8u);
  EXPECT_EQ(OverlayTextAlign(1), 14u);
  EXPECT_EQ(OverlayTextAlign(2), 10u);
  EXPECT_EQ(OverlayTextAlign(3), 8u);
  EXPECT_EQ(OverlayTextAlign(-1), 8u);
}

enum class Side { kLeftOf, kCentredOn, kRightOf };

struct PlacementCase {
  int kind;
  Side side;
};

TEST(CaptureDrawOverlayTextTest, PlacesYellowTextByKindWithItsBottomOnTheReferencePoint) {
  const PlacementCase cases[] = {
      {0, Side::kRightOf}, {1, Side::kCentredOn}, {2, Side::kLeftOf}, {5, Side::kRightOf}};
  const int x = kWidth / 2;
  const int y = 40;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    MemoryCanvas canvas;
    DrawOverlayText(canvas.dc(), x, y, c.kind, "Courier New", 20, kYellow, "abcd");
    const auto yellow = canvas.YellowPixels();
    ASSERT_FALSE(yellow.empty());
    const Bounds b = BoundsOf(yellow);
    EXPECT_LT(b.bottom, y);       // nothing below the reference point
    EXPECT_GE(b.top, y - 20);     // inside the font's cell
    EXPECT_GE(b.bottom, y - 10);  // and the text sits on it, not high above
    switch (c.side) {
      case Side::kRightOf:
        EXPECT_GE(b.left, x);
        EXPECT_LT(b.left, x + 12);
        break;
      case Side::kLeftOf:
        EXPECT_LE(b.right, x);
        EXPECT_GT(b.right, x - 12);
        break;
      case Side::kCentredOn:
        EXPECT_LT(b.left, x);
        EXPECT_GT(b.right, x);
        EXPECT_NEAR((b.left + b.right) / 2.0, x, 6.0);
        break;
    }
  }
}

TEST(CaptureDrawOverlayTextTest, LeavesTheDcAsItFoundIt) {
  MemoryCanvas canvas;
  HDC dc = canvas.dc();
  SetBkMode(dc, OPAQUE);
  SetTextColor(dc, 0x00123456);
  SetTextAlign(dc, TA_RIGHT | TA_TOP);
  HFONT mine = CreateFontA(12, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET, 0, 0, 0, 0,
                           "Courier New");
  HGDIOBJ before = SelectObject(dc, mine);

  DrawOverlayText(dc, 10, 40, 1, "Courier New", 20, kYellow, "abc");

  EXPECT_EQ(GetBkMode(dc), OPAQUE);
  EXPECT_EQ(GetTextColor(dc), 0x00123456u);
  EXPECT_EQ(GetTextAlign(dc), static_cast<UINT>(TA_RIGHT | TA_TOP));
  // Our font is still the one selected: selecting the old one back returns it.
  EXPECT_EQ(SelectObject(dc, before), mine);
  DeleteObject(mine);
}

TEST(CaptureDrawOverlayTextTest, TransparentBackgroundLeavesTheCanvasAroundTheText) {
  MemoryCanvas canvas;
  SetBkColor(canvas.dc(), 0x00FFFFFF);
  DrawOverlayText(canvas.dc(), kWidth / 2, 40, 1, "Courier New", 20, kYellow, "W");
  // No white cell was painted behind the glyph: no pixel has any blue in it.
  EXPECT_FALSE(canvas.YellowPixels().empty());
  EXPECT_TRUE(canvas.BluishPixels().empty());
}

}  // namespace
}  // namespace capture
