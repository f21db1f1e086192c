// Device contexts and the GDI object table.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/gdi/device_context.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/gdi_objects.h"
#include "platform/win/window.h"
#include "tests/support/gdi_canvas.h"

namespace {

using velmora::test::Canvas;

// Fills the 4 by 4 corner that BeginPaintHandsOutADcOfTheWindow looks for. BeginPaint also marks
// the window as painted; without it the window would stay invalid and WM_PAINT would keep coming.
LRESULT CALLBACK PaintProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_PAINT) {
    PAINTSTRUCT ps{};
    HDC hdc = BeginPaint(hwnd, &ps);
    RECT r{0, 0, 4, 4};
    HBRUSH brush = CreateSolidBrush(RGB(0, 200, 0));
    FillRect(hdc, &r, brush);
    DeleteObject(brush);
    EndPaint(hwnd, &ps);
    return 0;
  }
  return DefWindowProcA(hwnd, msg, wParam, lParam);
}

HWND MakeWindow(int width, int height) {
  // A class name can be registered once per process, and several tests call this function. The
  // static initializer runs on the first call and its result is kept for the later ones.
  static const bool registered = [] {
    WNDCLASSA wc{};
    wc.lpfnWndProc = PaintProc;
    wc.lpszClassName = "GdiTestWindow";
    return RegisterClassA(&wc) != 0;
  }();
  EXPECT_TRUE(registered);
  return CreateWindowExA(0, "GdiTestWindow", "", WS_OVERLAPPED, 0, 0, width, height, nullptr,
                         nullptr, nullptr, nullptr);
}

// The driver name is compared whole and without regard to case: "display" works, "DISPLAY2" does
// not. A DC can be deleted once; the second DeleteDC on the same handle must report failure.
TEST(GdiDeviceContext, DisplayDcsComeOnlyFromTheDisplayDriver) {
  struct Case {
    const char* driver;
    bool made;
  } cases[] = {{"DISPLAY", true}, {"display", true}, {"Display", true},  {"WINSPOOL", false},
               {"", false},       {nullptr, false},  {"DISPLAY2", false}};
  for (const auto& c : cases) {
    HDC hdc = CreateDCA(c.driver, nullptr, nullptr, nullptr);
    EXPECT_EQ(hdc != nullptr, c.made) << (c.driver ? c.driver : "(null)");
    if (hdc) {
      EXPECT_EQ(GetDeviceCaps(hdc, BITSPIXEL), 32);
      EXPECT_EQ(GetDeviceCaps(hdc, HORZRES), GetSystemMetrics(SM_CXSCREEN));
      EXPECT_TRUE(DeleteDC(hdc));
      EXPECT_FALSE(DeleteDC(hdc));
    }
  }
  EXPECT_EQ(CreateCompatibleDC(reinterpret_cast<HDC>(0x99)), nullptr);
}

// The calls form a chain: each expected result is the value set by the call before it, so their
// order matters. A refused mode such as 7 returns 0 and must leave the earlier mode in place,
// which GetBkMode confirms.
TEST(GdiDeviceContext, StateSettersReturnThePreviousValue) {
  HDC hdc = CreateCompatibleDC(nullptr);
  // A fresh DC: opaque white background, black text, left/top alignment.
  EXPECT_EQ(SetBkMode(hdc, TRANSPARENT), OPAQUE);
  EXPECT_EQ(SetBkMode(hdc, OPAQUE), TRANSPARENT);
  EXPECT_EQ(SetBkMode(hdc, 7), 0) << "no such mode";
  EXPECT_EQ(GetBkMode(hdc), OPAQUE);
  EXPECT_EQ(SetBkColor(hdc, RGB(0, 0, 255)), RGB(255, 255, 255));
  EXPECT_EQ(SetBkColor(hdc, RGB(1, 2, 3)), RGB(0, 0, 255));
  EXPECT_EQ(SetTextColor(hdc, RGB(255, 255, 0)), RGB(0, 0, 0));
  EXPECT_EQ(SetTextColor(hdc, 0), RGB(255, 255, 0));
  EXPECT_EQ(SetTextAlign(hdc, TA_CENTER | TA_BOTTOM), static_cast<UINT>(TA_LEFT | TA_TOP));
  EXPECT_EQ(SetTextAlign(hdc, TA_RIGHT | TA_BASELINE), static_cast<UINT>(TA_CENTER | TA_BOTTOM));
  EXPECT_EQ(GetTextAlign(hdc), static_cast<UINT>(TA_RIGHT | TA_BASELINE));
  DeleteDC(hdc);
  // A deleted DC answers as an unknown one.
  EXPECT_EQ(SetBkMode(hdc, OPAQUE), 0);
  EXPECT_EQ(SetBkColor(hdc, 0), CLR_INVALID);
  EXPECT_EQ(SetTextColor(hdc, 0), CLR_INVALID);
  EXPECT_EQ(SetTextAlign(hdc, 0), static_cast<UINT>(GDI_ERROR));
}

TEST(GdiObjects, SelectReturnsThePreviousObjectAndBitmapsSitInOneDcAtATime) {
  HDC a = CreateCompatibleDC(nullptr);
  HDC b = CreateCompatibleDC(nullptr);
  HBITMAP bitmap = CreateCompatibleBitmap(a, 8, 8);
  // A new memory DC already holds a stock bitmap, so the first selection returns that and not
  // null. Null is kept for refusals, as when b asks for a bitmap that a still holds.
  HGDIOBJ stock = SelectObject(a, bitmap);
  ASSERT_NE(stock, nullptr);
  EXPECT_EQ(SelectObject(b, bitmap), nullptr) << "already in a";
  EXPECT_EQ(SelectObject(a, stock), bitmap);
  EXPECT_EQ(SelectObject(b, bitmap), stock) << "free again; b started with the same stock bitmap";
  HFONT font =
      CreateFontA(20, 0, 0, 0, FW_BOLD, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, "Courier New");
  HGDIOBJ oldFont = SelectObject(a, font);
  EXPECT_EQ(oldFont, GetStockObject(SYSTEM_FONT));
  EXPECT_EQ(SelectObject(b, font), GetStockObject(SYSTEM_FONT)) << "fonts may sit in many DCs";
  EXPECT_EQ(SelectObject(a, reinterpret_cast<HGDIOBJ>(0x4321)), nullptr);
  EXPECT_EQ(SelectObject(reinterpret_cast<HDC>(0x4321), font), nullptr);
  // The original objects go back in first, because DeleteObject refuses a font or bitmap that is
  // still selected.
  SelectObject(a, oldFont);
  SelectObject(b, oldFont);
  SelectObject(b, stock);
  DeleteObject(font);
  DeleteObject(bitmap);
  DeleteDC(a);
  DeleteDC(b);
}

TEST(GdiObjects, DeletingSelectedUnknownOrStockObjectsIsSafe) {
  HDC dc = CreateCompatibleDC(nullptr);
  HBITMAP bitmap = CreateCompatibleBitmap(dc, 8, 8);
  HFONT font = CreateFontA(12, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, "System");
  // The previous objects are kept so they can be put back later; until then both deletions must
  // fail and leave the objects working.
  HGDIOBJ oldBitmap = SelectObject(dc, bitmap);
  HGDIOBJ oldFont = SelectObject(dc, font);
  EXPECT_FALSE(DeleteObject(bitmap)) << "selected";
  EXPECT_FALSE(DeleteObject(font)) << "selected";
  // Still alive and usable.
  RECT r{0, 0, 8, 8};
  EXPECT_TRUE(FillRect(dc, &r, GetStockObject(WHITE_BRUSH)));
  EXPECT_TRUE(TextOutA(dc, 0, 0, "x", 1));
  SelectObject(dc, oldBitmap);
  SelectObject(dc, oldFont);
  EXPECT_TRUE(DeleteObject(bitmap));
  EXPECT_TRUE(DeleteObject(font));
  EXPECT_FALSE(DeleteObject(bitmap)) << "twice";
  EXPECT_FALSE(DeleteObject(nullptr));
  EXPECT_FALSE(DeleteObject(reinterpret_cast<HGDIOBJ>(0xDEAD0)));
  // Deleting a stock object reports success but has no effect, unlike an unknown or null handle,
  // which reports failure.
  EXPECT_TRUE(DeleteObject(GetStockObject(SYSTEM_FONT)));
  EXPECT_EQ(SelectObject(dc, GetStockObject(SYSTEM_FONT)), GetStockObject(SYSTEM_FONT))
      << "stock survives";
  EXPECT_EQ(SelectObject(dc, bitmap), nullptr) << "deleted";
  DeleteDC(dc);
}

// Deleting the DC ends its hold on the bitmap, so the bitmap can be deleted without having been
// deselected first. It must still exist at that point, since its owner is the caller and not the
// DC.
TEST(GdiObjects, DeletingADcFreesItsSelections) {
  HDC dc = CreateCompatibleDC(nullptr);
  HBITMAP bitmap = CreateCompatibleBitmap(dc, 8, 8);
  SelectObject(dc, bitmap);
  EXPECT_TRUE(DeleteDC(dc));
  EXPECT_TRUE(DeleteObject(bitmap));
}

TEST(GdiObjects, TheOverlaySequenceLeavesNothingBehind) {
  // Comparing with counts taken at the start keeps objects that were alive earlier out of the
  // result. One object lost per round would show up as a difference of 50.
  const size_t objects = platform::gdi::LiveObjectCount();
  const size_t dcs = platform::gdi::LiveDcCount();
  std::vector<uint8_t> frame(176 * 144 * 3, 0x33);
  auto info = velmora::test::DibInfo(176, 18, 24);
  for (int i = 0; i < 50; ++i) {
    HDC display = CreateDCA("DISPLAY", nullptr, nullptr, nullptr);
    HDC mem = CreateCompatibleDC(display);
    HBITMAP bitmap =
        CreateDIBitmap(display, &info.bmiHeader, CBM_INIT, frame.data(), &info, DIB_RGB_COLORS);
    HGDIOBJ oldBitmap = SelectObject(mem, bitmap);
    HFONT font =
        CreateFontA(18, 0, 0, 0, FW_BOLD, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, "Courier New");
    HGDIOBJ oldFont = SelectObject(mem, font);
    TextOutA(mem, 88, 18, "abc", 3);
    SelectObject(mem, oldFont);
    DeleteObject(font);
    // The bitmap leaves the DC before GetDIBits reads it, as GDI requires, and before
    // DeleteObject, which would refuse it while selected. The font above follows the same pattern.
    SelectObject(mem, oldBitmap);
    GetDIBits(mem, bitmap, 0, 18, frame.data(), &info, DIB_RGB_COLORS);
    DeleteObject(bitmap);
    DeleteDC(mem);
    DeleteDC(display);
  }
  EXPECT_EQ(platform::gdi::LiveObjectCount(), objects);
  EXPECT_EQ(platform::gdi::LiveDcCount(), dcs);
}

TEST(GdiWindowDc, DrawsIntoTheWindowSurface) {
  HWND hwnd = MakeWindow(40, 30);
  ASSERT_NE(hwnd, nullptr);
  // The generation number must have grown by the end, showing that drawing through the DC counts
  // as a change of the window's surface.
  const uint64_t generation = platform::SurfaceGeneration(hwnd);
  HDC hdc = GetDC(hwnd);
  ASSERT_NE(hdc, nullptr);
  EXPECT_EQ(SelectObject(hdc, CreateCompatibleBitmap(hdc, 2, 2)), nullptr)
      << "window DCs take no bitmap";
  HBRUSH brush = CreateSolidBrush(RGB(10, 20, 30));
  // Right and bottom are exclusive: the fill covers x 5 to 14 and y 6 to 11. That is why (14, 11)
  // is expected to be filled below and (15, 12) is not.
  RECT r{5, 6, 15, 12};
  EXPECT_TRUE(FillRect(hdc, &r, brush));
  RECT outside{-100, -100, 1000, 2};  // clipped to the client area
  EXPECT_TRUE(FillRect(hdc, &outside, brush));
  // A failed release or delete must leave the DC valid, or the proper ReleaseDC that follows could
  // not return 1. After that one the handle is spent and gives 0.
  EXPECT_EQ(ReleaseDC(nullptr, hdc), 0) << "not its window";
  EXPECT_FALSE(DeleteDC(hdc)) << "window DCs are released, not deleted";
  EXPECT_EQ(ReleaseDC(hwnd, hdc), 1);
  EXPECT_EQ(ReleaseDC(hwnd, hdc), 0);
  DeleteObject(brush);
  EXPECT_GT(platform::SurfaceGeneration(hwnd), generation);
  const auto copy = platform::CopyWindowSurface(hwnd);
  ASSERT_EQ(copy.width, 40);
  // The top byte is masked off because only the colour matters here. Surface pixels carry red in
  // the high byte, so RGB(10, 20, 30) reads as 0x0A141E, the reverse of the order in a COLORREF.
  auto at = [&](int x, int y) { return copy.pixels[y * 40 + x] & 0xFFFFFF; };
  EXPECT_EQ(at(5, 6), 0x0A141Eu);
  EXPECT_EQ(at(14, 11), 0x0A141Eu);
  EXPECT_EQ(at(0, 1), 0x0A141Eu);
  EXPECT_NE(at(15, 12), 0x0A141Eu);
  EXPECT_NE(at(4, 6), 0x0A141Eu);
  DestroyWindow(hwnd);
  EXPECT_EQ(GetDC(hwnd), nullptr);
}

// Drawing calls still report success once the window is gone, and the DC must still be released
// with the old window handle. The destroy therefore has to come between GetDC and ReleaseDC.
TEST(GdiWindowDc, ADcOutlivingItsWindowDrawsNothing) {
  HWND hwnd = MakeWindow(20, 20);
  HDC hdc = GetDC(hwnd);
  DestroyWindow(hwnd);
  RECT r{0, 0, 20, 20};
  EXPECT_TRUE(FillRect(hdc, &r, GetStockObject(BLACK_BRUSH)));
  EXPECT_TRUE(TextOutA(hdc, 0, 0, "gone", 4));
  EXPECT_EQ(ReleaseDC(hwnd, hdc), 1);
}

TEST(GdiWindowDc, BeginPaintHandsOutADcOfTheWindow) {
  HWND hwnd = MakeWindow(20, 20);
  // The window must be visible and have an invalid area before UpdateWindow sends WM_PAINT. It
  // does so directly, without a message loop, so PaintProc has finished by the time the surface is
  // copied.
  ShowWindow(hwnd, SW_SHOW);
  InvalidateRect(hwnd, nullptr, FALSE);
  UpdateWindow(hwnd);
  const auto copy = platform::CopyWindowSurface(hwnd);
  EXPECT_EQ(copy.pixels[0] & 0xFFFFFF, 0x00C800u);
  // Pixel (3, 3) is the last corner of the 4 by 4 fill, in rows of 20. The green of 200 is 0xC8,
  // hence 0x00C800.
  EXPECT_EQ(copy.pixels[3 * 20 + 3] & 0xFFFFFF, 0x00C800u);
  DestroyWindow(hwnd);
}

TEST(GdiWindowDc, AnotherThreadDrawsWhileThisOneReads) {
  HWND hwnd = MakeWindow(64, 48);
  std::atomic<bool> done{false};
  // The DC is taken and released on the painting thread itself. done is set last, after the
  // brushes are deleted, so the reader keeps copying for as long as fills may be running.
  std::thread painter([&] {
    HDC hdc = GetDC(hwnd);
    HBRUSH brushes[] = {CreateSolidBrush(RGB(255, 0, 0)), CreateSolidBrush(RGB(0, 0, 255))};
    for (int i = 0; i < 200; ++i) {
      RECT all{0, 0, 64, 48};
      FillRect(hdc, &all, brushes[i % 2]);
    }
    ReleaseDC(hwnd, hdc);
    for (HBRUSH b : brushes) DeleteObject(b);
    done = true;
  });
  // Every copy shows one whole fill: the fill holds the surface lock throughout.
  int copies = 0;
  // The second condition guarantees one comparison even when the painter finishes before the first
  // copy is made.
  while (!done || copies == 0) {
    const auto copy = platform::CopyWindowSurface(hwnd);
    const uint32_t first = copy.pixels[0] & 0xFFFFFF;
    for (uint32_t p : copy.pixels) ASSERT_EQ(p & 0xFFFFFF, first);
    ++copies;
  }
  // The thread uses hwnd, so it has to end before the window is destroyed.
  painter.join();
  DestroyWindow(hwnd);
}

}  // namespace
