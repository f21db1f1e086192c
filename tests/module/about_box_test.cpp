// The About box run modally in the test container: its layout from template 1 in the
// dialog font's units, the red product and version lines, and the ways it ends.
#include <gtest/gtest.h>

#include <map>

#include "dialogs/about_dialog.h"
#include "dialogs/dialog_templates.h"
#include "platform/win/msgbox.h"
#include "tests/module/modal_probe.h"
#include "tests/support/page_window.h"

namespace {

using module_test::FindDialogWindow;
using module_test::ModalProbe;
using module_test::PaintNow;
using module_test::PostClick;

// Tallies over one window's pixels. The classes overlap: pure red is red, reddish and also dark,
// as 255 + 0 + 0 is below 384. The extremes start reversed, so the first red pixel sets both; with
// no red pixel maxX stays at -1.
struct Counts {
  int red = 0;      // clearly red: the text colour 0x000000FF, antialiased or not
  int reddish = 0;  // any pixel whose red stands out
  int dark = 0;     // text-like pixels of any colour
  int minX = 1 << 30, maxX = -1;
};

// Reads the surface row by row without padding. Red sits in bits 16 to 23 of a pixel, unlike in a
// COLORREF, where it is the low byte.
Counts CountPixels(HWND hwnd) {
  Counts c;
  const platform::SurfaceCopy s = platform::CopyWindowSurface(hwnd);
  for (int y = 0; y < s.height; ++y) {
    for (int x = 0; x < s.width; ++x) {
      const uint32_t p = s.pixels[static_cast<size_t>(y) * s.width + x];
      const int r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
      if (r >= 0xC0 && g < 0x70 && b < 0x70) {
        ++c.red;
        c.minX = std::min(c.minX, x);
        c.maxX = std::max(c.maxX, x);
      }
      // Wider than the test for red, to catch faint tints: 255, 200, 200 is reddish because 55 is
      // over 48, but it is not red, as 200 is not below 0x70.
      if (r > g + 48 && r > b + 48) ++c.reddish;
      if (r + g + b < 3 * 0x80) ++c.dark;
    }
  }
  return c;
}

TEST(AboutBox, ProductAndVersionLinesAreRedAndNothingElseIs) {
  velmora::test::PageWindow page;
  CAboutDialog about;  // no parent window, as the control builds it
  std::map<int, Counts> counts;
  std::map<int, int> widths;
  Counts face;
  // DoModal does not return while the box is up, so everything about its windows is measured in
  // this callback, stored in the locals outside and judged after the box has closed.
  ModalProbe probe([&](HWND dialog) {
    // Drawing has to come before counting, or the pixels read would not be those of the finished
    // box.
    PaintNow(dialog);
    face = CountPixels(dialog);
    HWND children[16];
    const int n = GetChildWindows(dialog, children, 16);
    for (int i = 0; i < n; ++i) {
      counts[GetDlgCtrlID(children[i])] = CountPixels(children[i]);
      RECT rc{};
      GetClientRect(children[i], &rc);
      widths[GetDlgCtrlID(children[i])] = rc.right;
    }
    // Ends the box; without it DoModal would keep waiting.
    PostClick(GetDlgItem(dialog, IDOK));
  });
  probe.Arm();
  EXPECT_EQ(about.DoModal(), IDOK);
  ASSERT_TRUE(probe.ran());
  // Indexing the map with an absent id makes an entry of zeros, which would pass the 'not reddish'
  // tests below, so the number of children is settled first.
  ASSERT_EQ(counts.size(), 4u);
  for (int id : {IDC_ABOUT_PRODUCT, IDC_ABOUT_VERSION}) {
    EXPECT_GT(counts[id].red, 10) << id;
    // Centred: as much room on the left of the text as on its right.
    const int left = counts[id].minX;
    // Pixels free after the last red column. With a width of 200, minX 40 and maxX 158 there are
    // 40 on the left and 200 - 1 - 158 = 41 on the right, which is within the 3 allowed.
    const int right = widths[id] - 1 - counts[id].maxX;
    EXPECT_LE(std::abs(left - right), 3) << id << ": " << left << " / " << right;
  }
  for (int id : {IDC_STATIC, IDOK}) {
    EXPECT_EQ(counts[id].reddish, 0) << id;
  }
  EXPECT_GT(counts[IDOK].dark, 5);  // the button's label and border are drawn
  // The dialog's own surface is counted apart from its children, so the red lines must not show up
  // in it.
  EXPECT_EQ(face.reddish, 0);
  EXPECT_FALSE(IsWindow(FindDialogWindow()));
}

TEST(AboutBox, LayoutFollowsTheTemplateInDialogUnits) {
  CAboutDialog about;
  std::map<int, RECT> rects;
  std::map<int, std::string> texts;
  RECT frame{};
  SIZE units{};
  char caption[64] = {};
  bool fontsSet = true;
  ModalProbe probe([&](HWND dialog) {
    // Taken from the running dialog, since the expected pixels depend on the font it really got.
    units = about.GetBaseUnits();
    GetWindowRect(dialog, &frame);
    GetWindowTextA(dialog, caption, sizeof caption);
    HWND children[16];
    const int n = GetChildWindows(dialog, children, 16);
    for (int i = 0; i < n; ++i) {
      RECT r{};
      GetWindowRect(children[i], &r);
      rects[GetDlgCtrlID(children[i])] = r;
      char text[64] = {};
      GetWindowTextA(children[i], text, sizeof text);
      texts[GetDlgCtrlID(children[i])] = text;
      // WM_GETFONT answers 0 when no font was set; a single such child turns the flag false for
      // good.
      fontsSet &= SendMessageA(children[i], WM_GETFONT, 0, 0) != 0;
    }
    PostMessageA(dialog, WM_KEYDOWN, VK_ESCAPE, 0);
  });
  probe.Arm();
  EXPECT_EQ(about.DoModal(), IDCANCEL);
  ASSERT_TRUE(probe.ran());
  EXPECT_STREQ(caption, "About Tessovar ActiveX Control");
  ASSERT_GT(units.cx, 2);
  ASSERT_GT(units.cy, 8);  // a 12-point face
  EXPECT_TRUE(fontsSet);
  // Four horizontal dialog units make one base width and eight vertical ones make one base height.
  // With base units of 8 by 16, px(57, 17) is 114, 34. Multiplying before dividing matters: 57 / 4
  // * 8 would give 112.
  auto px = [&](int dluX, int dluY) {
    return std::pair<LONG, LONG>{dluX * units.cx / 4, dluY * units.cy / 8};
  };
  EXPECT_EQ(std::make_pair(frame.left, frame.top), px(34, 22));
  // The size is the difference of two converted edges, not a converted size, because each edge is
  // rounded down by itself. With a base width of 5 the edges are 356 and 42, so 314 pixels, while
  // 251 units converted at once give 313.
  EXPECT_EQ(frame.right - frame.left, px(285, 0).first - px(34, 0).first);
  EXPECT_EQ(frame.bottom - frame.top, px(0, 106).second - px(0, 22).second);
  struct Item {
    int id;
    int x, y, cx, cy;
    const char* text;
  };
  // Positions and sizes in dialog units, relative to the dialog: the first item's y of 17 is less
  // than the frame's top of 22, and the frame's origin is not added when the child rectangles are
  // compared.
  const Item items[] = {{204, 57, 17, 120, 8, "Tessovar ActiveX Control"},
                        {205, 82, 30, 74, 8, "Version 3.01"},
                        {IDC_STATIC, 7, 52, 237, 1, ""},
                        {IDOK, 212, 63, 32, 14, "OK"}};
  for (const auto& it : items) {
    const RECT& r = rects[it.id];
    EXPECT_EQ(std::make_pair(r.left, r.top), px(it.x, it.y)) << it.id;
    // The far corner is converted from the sum, for the same rounding: the first item ends at
    // units 177, 25.
    EXPECT_EQ(std::make_pair(r.right, r.bottom), px(it.x + it.cx, it.y + it.cy)) << it.id;
    EXPECT_EQ(texts[it.id], it.text);
  }
}

// One way to end the box and the result DoModal must give for it. act is a plain function pointer,
// so the lambdas in the table cannot capture anything and get the dialog as their argument.
struct Ending {
  const char* name;
  void (*act)(HWND dialog);
  INT_PTR result;
};

// Rows that name an action followed by Escape prove that the action itself does not end the box:
// had it done so as OK, the result would be IDOK instead of IDCANCEL.
const Ending kEndings[] = {
    {"click on OK", [](HWND d) { PostClick(GetDlgItem(d, IDOK)); }, IDOK},
    {"BM_CLICK on OK", [](HWND d) { PostMessageA(GetDlgItem(d, IDOK), BM_CLICK, 0, 0); }, IDOK},
    {"Enter on the dialog", [](HWND d) { PostMessageA(d, WM_KEYDOWN, VK_RETURN, 0); }, IDOK},
    {"Enter on the button",
     [](HWND d) { PostMessageA(GetDlgItem(d, IDOK), WM_KEYDOWN, VK_RETURN, 0); }, IDOK},
    {"Escape", [](HWND d) { PostMessageA(d, WM_KEYDOWN, VK_ESCAPE, 0); }, IDCANCEL},
    {"close", [](HWND d) { PostMessageA(d, WM_CLOSE, 0, 0); }, IDCANCEL},
    {"click on a text, then Escape",
     [](HWND d) {
       PostClick(GetDlgItem(d, IDC_ABOUT_PRODUCT));  // notifies, does not end the box
       PostMessageA(d, WM_KEYDOWN, VK_ESCAPE, 0);
     },
     IDCANCEL},
    {"press on OK, release outside, then Escape",
     [](HWND d) {
       HWND ok = GetDlgItem(d, IDOK);
       PostMessageA(ok, WM_LBUTTONDOWN, 1, MAKELPARAM(2, 2));
       // An x of 2000 in the button's own coordinates is far outside it, so this release must not
       // complete the click begun above.
       PostMessageA(ok, WM_LBUTTONUP, 0, MAKELPARAM(2000, 2));
       PostMessageA(d, WM_KEYDOWN, VK_ESCAPE, 0);
     },
     IDCANCEL},
};

// Here the box has an owner, which must be disabled while the box is up and enabled again once it
// has gone, whichever way it ended.
TEST(AboutBox, EndsAsADialogShould) {
  velmora::test::PageWindow page;
  for (const auto& e : kEndings) {
    CAboutDialog about(page.hwnd());
    bool ownerDisabled = false;
    ModalProbe probe([&](HWND dialog) {
      // Sampled before the action is posted, while the box is certainly still running.
      ownerDisabled = (GetWindowLongPtrA(page.hwnd(), GWL_STYLE) & WS_DISABLED) != 0;
      e.act(dialog);
    });
    // The probe has to be armed first, as DoModal blocks until something ends the box.
    probe.Arm();
    EXPECT_EQ(about.DoModal(), e.result) << e.name;
    EXPECT_TRUE(probe.ran()) << e.name;
    EXPECT_TRUE(ownerDisabled) << e.name;
    EXPECT_EQ(GetWindowLongPtrA(page.hwnd(), GWL_STYLE) & WS_DISABLED, 0) << e.name;
    EXPECT_EQ(about.GetSafeHwnd(), nullptr) << e.name;
    EXPECT_EQ(FindDialogWindow(), nullptr) << e.name;
  }
}

TEST(AboutBox, ADialogRunsOnceAtATimeAndAgainAfterwards) {
  CAboutDialog about;
  INT_PTR nested = 0;
  ModalProbe probe([&](HWND dialog) {
    // The nested call must come back at once with -1 and leave the running box alone; the Enter
    // posted next still ends the outer call with IDOK.
    nested = about.DoModal();  // already running
    PostMessageA(dialog, WM_KEYDOWN, VK_RETURN, 0);
  });
  probe.Arm();
  EXPECT_EQ(about.DoModal(), IDOK);
  EXPECT_EQ(nested, -1);
  EXPECT_EQ(about.EndDialog(IDOK), FALSE);  // not running
  // A second probe on the same object shows that neither the refused call nor the late EndDialog
  // spoils a later run.
  ModalProbe again([](HWND dialog) { PostMessageA(dialog, WM_KEYDOWN, VK_ESCAPE, 0); });
  again.Arm();
  EXPECT_EQ(about.DoModal(), IDCANCEL);
}

// The box's own message loop is the one that meets WM_QUIT. It has to end the box and put the
// message back, exit code included, or the program's main loop would never learn that it should
// stop.
TEST(AboutBox, AQuitMessageEndsTheBoxAndReachesTheOuterLoop) {
  CAboutDialog about;
  ModalProbe probe([](HWND) { PostQuitMessage(3); });
  probe.Arm();
  EXPECT_EQ(about.DoModal(), IDCANCEL);
  MSG msg{};
  // PM_REMOVE also takes the quit message off the queue, so it cannot end a box in a later test.
  ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(msg.message, static_cast<UINT>(WM_QUIT));
  EXPECT_EQ(msg.wParam, 3u);
}

}  // namespace
