// The test container: page, siting, pumping.
#include <gtest/gtest.h>

#include <vector>

#include "platform/win/window.h"
#include "tests/platform/win/message_log.h"
#include "tests/support/page_window.h"

namespace velmora::test {
namespace {

// Checks the container window that other tests put their controls in. PageWindow makes a visible
// top-level window of a given size, creates children in it or adopts existing windows, and
// destroys them together with itself. Its pumping calls run the queue until a condition holds,
// until a deadline, or until nothing is waiting. The logging window class serves as the child, so
// delivery can be read from the message log.
TEST(WinPageWindowTest, PageIsAVisibleTopLevelWindowOfItsSize) {
  PageWindow page(640, 480);
  ASSERT_TRUE(IsWindow(page.hwnd()));
  EXPECT_TRUE(IsWindowVisible(page.hwnd()));
  EXPECT_EQ(GetParent(page.hwnd()), nullptr);
  RECT r{};
  GetClientRect(page.hwnd(), &r);
  EXPECT_EQ(r.right, 640);
  EXPECT_EQ(r.bottom, 480);
  char name[32];
  GetClassNameA(page.hwnd(), name, sizeof name);
  EXPECT_STREQ(name, PageWindow::ClassName());
}

TEST(WinPageWindowTest, SitesWindowsAtRectanglesAndDestroysThemWithThePage) {
  HWND sited = nullptr;
  HWND moved = nullptr;
  {
    PageWindow page;
    const RECT at{10, 20, 186, 164};  // 176 x 144
    sited = page.SiteWindow(LoggingClass(), at, WS_VISIBLE, 5);
    ASSERT_TRUE(sited);
    EXPECT_EQ(GetParent(sited), page.hwnd());
    EXPECT_EQ(GetDlgItem(page.hwnd(), 5), sited);
    RECT r{};
    GetWindowRect(sited, &r);
    // GetWindowRect answers in screen coordinates, so equality with the rectangle asked for also
    // shows that the page's client area starts at the screen's origin.
    EXPECT_EQ((std::vector<LONG>{r.left, r.top, r.right, r.bottom}),
              (std::vector<LONG>{10, 20, 186, 164}));
    {
      platform::SurfaceLock lock(sited);
      EXPECT_EQ(lock.view().width, 176);
      EXPECT_EQ(lock.view().height, 144);
    }

    // Starts as a top-level window of 5 x 5. Site must give it the page as parent and resize it to
    // the rectangle: 352 wide and 488 - 200 = 288 high.
    moved = MakeLogged(nullptr, 0, 0, 5, 5);
    ASSERT_TRUE(page.Site(moved, RECT{0, 200, 352, 488}));
    EXPECT_EQ(GetParent(moved), page.hwnd());
    GetClientRect(moved, &r);
    EXPECT_EQ(r.right, 352);
    EXPECT_EQ(r.bottom, 288);
    // An unknown handle or class is reported by the return value.
    EXPECT_FALSE(page.Site(reinterpret_cast<HWND>(0x99), RECT{0, 0, 1, 1}));
    EXPECT_EQ(page.SiteWindow("NoSuchClass", RECT{0, 0, 1, 1}), nullptr);
  }
  // The page went out of scope above and took both windows with it, the adopted one as well as the
  // one it made.
  EXPECT_FALSE(IsWindow(sited));
  EXPECT_FALSE(IsWindow(moved));
}

TEST(WinPageWindowTest, PumpsUntilTheConditionOrTheDeadline) {
  PageWindow page;
  HWND child = page.SiteWindow(LoggingClass(), RECT{0, 0, 10, 10});
  MessageLog::Get().Take();
  PostMessageA(child, WM_COMMAND, 1, 0);
  EXPECT_TRUE(page.PumpUntil([&] { return MessageLog::Get().Count(WM_COMMAND, child) == 1; }));
  EXPECT_FALSE(page.PumpUntil([] { return false; }, 20));
  PostMessageA(child, WM_COMMAND, 2, 0);
  page.PumpPending();
  // Count leaves the log alone, so the first command is still in it and the total is 2.
  EXPECT_EQ(MessageLog::Get().Count(WM_COMMAND, child), 2u);
}

}  // namespace
}  // namespace velmora::test
