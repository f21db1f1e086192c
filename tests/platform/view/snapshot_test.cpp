// Composition of windows with their children, and PNG snapshots of it.
#include <gtest/gtest.h>
#include <png.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/gdi/gdi.h"
#include "platform/view/view.h"
#include "platform/win/window.h"

namespace {

// Builds a small tree of windows, paints each one through GDI and checks the picture that
// composition makes of it, first in memory and then read back from a PNG file. Page creates the
// tree and also works out the expected colour of a point, so both picture tests compare against
// the same geometry. Other tests cover destroyed windows, unwritable paths, the mapping from X
// keysyms to virtual keys, and the view staying off when no X server can be reached.
LRESULT CALLBACK PlainProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  return DefWindowProcA(h, m, w, l);
}

HWND Make(HWND parent, int x, int y, int w, int h, DWORD style) {
  // The initialiser of the static runs on the first call only, so the class exists before the
  // first window is created and later calls do not register it again.
  static const bool registered = [] {
    WNDCLASSA wc{};
    wc.lpfnWndProc = PlainProc;
    wc.lpszClassName = "SnapshotTestWindow";
    return RegisterClassA(&wc) != 0;
  }();
  EXPECT_TRUE(registered);
  return CreateWindowExA(0, "SnapshotTestWindow", "", style, x, y, w, h, parent, nullptr, nullptr,
                         nullptr);
}

void Fill(HWND hwnd, COLORREF colour) {
  HDC dc = GetDC(hwnd);
  HBRUSH brush = CreateSolidBrush(colour);
  // Larger than any window used here, so one rectangle fills them all and the device context clips
  // the rest.
  RECT r{0, 0, 10000, 10000};
  FillRect(dc, &r, brush);
  DeleteObject(brush);
  ReleaseDC(hwnd, dc);
}

// A page 100 x 80 (grey) with a child at (10, 20) 30 x 20 (red) holding a grandchild at
// (5, 5) 10 x 10 (green), a hidden child (blue) and a child hanging off the right edge.
struct Page {
  HWND page, child, grandchild, hidden, edge;
  Page() {
    page = Make(nullptr, 0, 0, 100, 80, WS_OVERLAPPED);  // not shown: snapshots need no screen
    child = Make(page, 10, 20, 30, 20, WS_CHILD | WS_VISIBLE);
    grandchild = Make(child, 5, 5, 10, 10, WS_CHILD | WS_VISIBLE);
    hidden = Make(page, 50, 10, 20, 20, WS_CHILD);
    // Starts at column 90 and row 60 of a 100 x 80 page, so just 10 x 20 of its 30 x 30 pixels can
    // show.
    edge = Make(page, 90, 60, 30, 30, WS_CHILD | WS_VISIBLE);
    Fill(page, RGB(128, 128, 128));
    Fill(child, RGB(255, 0, 0));
    Fill(grandchild, RGB(0, 255, 0));
    Fill(hidden, RGB(0, 0, 255));
    Fill(edge, RGB(255, 255, 255));
  }
  // Destroying a parent destroys its children too, so the other four handles need no call of their
  // own.
  ~Page() { DestroyWindow(page); }

  // What the composed picture should hold at (x, y).
  static uint32_t Expected(int x, int y) {
    // The innermost window is tested first because the areas overlap. The grandchild starts at (10
    // + 5, 20 + 5) = (15, 25), a point that also lies in the red child. The hidden child has no
    // case: (50, 10) falls through to grey.
    if (x >= 15 && x < 25 && y >= 25 && y < 35) return 0x00FF00;
    if (x >= 10 && x < 40 && y >= 20 && y < 40) return 0xFF0000;
    if (x >= 90 && y >= 60) return 0xFFFFFF;
    return 0x808080;
  }
};

TEST(ViewCompose, ChildrenLandAtTheirPlacesAndHiddenOnesStayOut) {
  Page p;
  const auto picture = platform::ComposeWindow(p.page);
  ASSERT_EQ(picture.width, 100);
  ASSERT_EQ(picture.height, 80);
  for (int y = 0; y < 80; ++y)
    for (int x = 0; x < 100; ++x)
      ASSERT_EQ(picture.pixels[y * 100 + x] & 0xFFFFFF, Page::Expected(x, y)) << x << "," << y;
  // The page's own surface is untouched by composition.
  EXPECT_EQ(platform::CopyWindowSurface(p.page).pixels[25 * 100 + 15] & 0xFFFFFF, 0x808080u);
}

TEST(ViewCompose, AWindowThatIsGoneComposesToNothing) {
  HWND hwnd = Make(nullptr, 0, 0, 10, 10, WS_OVERLAPPED);
  DestroyWindow(hwnd);
  // A stale handle has to give an empty picture, and the PNG writer has to report failure for it.
  EXPECT_TRUE(platform::ComposeWindow(hwnd).pixels.empty());
  EXPECT_FALSE(platform::WriteWindowPng(hwnd, "/tmp/never-written.png"));
}

TEST(ViewSnapshot, ThePngHoldsTheComposedPicture) {
  Page p;
  const std::string path = "/tmp/velmora-snapshot-" + std::to_string(getpid()) + ".png";
  ASSERT_TRUE(platform::WriteWindowPng(p.page, path.c_str()));
  png_image image{};
  // libpng's simplified API wants the version set in a zeroed structure before the first call.
  image.version = PNG_IMAGE_VERSION;
  ASSERT_TRUE(png_image_begin_read_from_file(&image, path.c_str()));
  EXPECT_EQ(image.width, 100u);
  EXPECT_EQ(image.height, 80u);
  // Must be set before the buffer is sized, since PNG_IMAGE_SIZE depends on the format: 100 x 80 x
  // 3 = 24000 bytes.
  image.format = PNG_FORMAT_RGB;
  std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(image));
  ASSERT_TRUE(png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr));
  // Removed before the loop, because a failing ASSERT there leaves the test at once.
  unlink(path.c_str());
  for (int y = 0; y < 80; ++y)
    for (int x = 0; x < 100; ++x) {
      const uint8_t* px = &rgb[(y * 100 + x) * 3];
      ASSERT_EQ(static_cast<uint32_t>(px[0] << 16 | px[1] << 8 | px[2]), Page::Expected(x, y))
          << x << "," << y;
    }
}

TEST(ViewSnapshot, AnUnwritablePathFails) {
  Page p;
  EXPECT_FALSE(platform::WriteWindowPng(p.page, "/nonexistent-dir/x.png"));
  EXPECT_FALSE(platform::WriteWindowPng(p.page, nullptr));
}

TEST(ViewKeyMap, KeysymsBecomeVirtualKeys) {
  struct Case {
    unsigned long keysym;
    // Empty when the keysym has no virtual key. Both cases of a letter share one key, so 'a' and
    // 'A' each give 'A'.
    std::optional<UINT> vk;
  } cases[] = {
      {0xff1b /* Escape */, VK_ESCAPE},
      {0xff0d /* Return */, VK_RETURN},
      {0xff8d /* KP_Enter */, VK_RETURN},
      {'a', 'A'},
      {'z', 'Z'},
      {'A', 'A'},
      {'Q', 'Q'},
      {'0', '0'},
      {'9', '9'},
      {0x20, VK_SPACE},
      {0xff09 /* Tab */, VK_TAB},
      {0xffbe /* F1 */, 0x70},
      {0xff51 /* Left */, 0x25},
      {0xffe1 /* Shift_L */, std::nullopt},
      {0x0 /* NoSymbol */, std::nullopt},
      {'#', std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(platform::VirtualKeyFromKeysym(c.keysym), c.vk) << std::hex << c.keysym;
}

TEST(ViewOnScreen, StaysHeadlessWithoutADisplay) {
  // No display name at all comes first, then a name that leads nowhere; both have to leave the
  // view off.
  unsetenv("DISPLAY");
  EXPECT_FALSE(platform::EnableOnScreenView());
  EXPECT_FALSE(platform::OnScreenViewActive());
  setenv("DISPLAY", ":65000", 1);  // no server there
  EXPECT_FALSE(platform::EnableOnScreenView());
  // Windows work the same headless.
  Page p;
  EXPECT_EQ(platform::OnScreenWindowId(p.page), 0u);
  EXPECT_EQ(platform::ComposeWindow(p.page).width, 100);
}

}  // namespace
