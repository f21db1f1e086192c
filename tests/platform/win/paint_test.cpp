// Invalidation and painting.
#include <gtest/gtest.h>

#include <vector>

#include "platform/win/window.h"
#include "tests/platform/win/message_log.h"

namespace velmora::test {
namespace {

// Checks when WM_PAINT is produced, which area it covers and where its device context comes from.
// The fixture shows a window and drains its first paint, so each test starts with a valid window
// and an empty log. Tests then invalidate, move or show it and compare the messages that Drained
// reports in order. The device context provider is process-wide, so SetUp saves it and TearDown
// restores it.
class WinPaintTest : public ::testing::Test {
 protected:
  void SetUp() override {
    MessageLog::Get().SetHook(nullptr);
    provider_ = platform::GetWindowDcProvider();
    hwnd_ = MakeLogged(nullptr, 0, 0, 100, 80);
    DrainMessages();  // the first paint of a new window
    MessageLog::Get().Take();
  }
  void TearDown() override {
    MessageLog::Get().SetHook(nullptr);
    DestroyWindow(hwnd_);
    platform::SetWindowDcProvider(provider_.dcForWindow, provider_.releaseDc);
  }
  // Runs the queue, then empties the log. A second call that returns nothing shows that the first
  // left no part of the window invalid.
  std::vector<UINT> Drained() {
    DrainMessages();
    std::vector<UINT> got;
    for (const Logged& l : MessageLog::Get().Take()) got.push_back(l.msg);
    return got;
  }
  HWND hwnd_ = nullptr;
  platform::WindowDcProvider provider_;
};

TEST_F(WinPaintTest, ANewVisibleWindowIsPaintedOnce) {
  HWND fresh = MakeLogged(nullptr, 0, 0, 10, 10);
  MessageLog::Get().Take();
  // WM_ERASEBKGND follows WM_PAINT because it is sent from inside the default handling of the
  // paint, after the paint itself was logged.
  EXPECT_EQ(Drained(), (std::vector<UINT>{WM_PAINT, WM_ERASEBKGND}));
  EXPECT_TRUE(Drained().empty());
  DestroyWindow(fresh);
}

TEST_F(WinPaintTest, PaintComesOnlyWhenNothingElseIsQueued) {
  // Invalidated before the posts and yet painted last: WM_PAINT does not stand in the queue in
  // order but is made up when nothing else is waiting.
  InvalidateRect(hwnd_, nullptr, FALSE);
  PostMessageA(hwnd_, WM_USER, 0, 0);
  PostMessageA(hwnd_, WM_USER + 1, 0, 0);
  EXPECT_EQ(Drained(), (std::vector<UINT>{WM_USER, WM_USER + 1, WM_PAINT}));
}

TEST_F(WinPaintTest, BeginPaintReportsTheUnionClippedAndValidates) {
  RECT seen{};
  // Answers the paint itself, so that rcPaint can be read; BeginPaint is what validates the window
  // here.
  MessageLog::Get().SetHook([&](HWND hwnd, UINT msg, WPARAM, LPARAM) -> std::optional<LRESULT> {
    if (msg != WM_PAINT) return std::nullopt;
    PAINTSTRUCT ps;
    BeginPaint(hwnd, &ps);
    seen = ps.rcPaint;
    EndPaint(hwnd, &ps);
    return 0;
  });
  const RECT a{10, 10, 20, 20};
  const RECT b{50, 5, 500, 30};  // runs past the right edge
  // Must not widen the result. Joined before clipping, it would stretch the area down to the
  // bottom edge at 80; the expected bottom is 30.
  const RECT outside{200, 200, 300, 300};
  InvalidateRect(hwnd_, &a, FALSE);
  InvalidateRect(hwnd_, &b, FALSE);
  InvalidateRect(hwnd_, &outside, FALSE);
  EXPECT_EQ(Drained(), std::vector<UINT>{WM_PAINT});
  // The union of a and b takes the smaller left and top, 10 and 5, and the larger right and
  // bottom, 500 and 30; the right is then cut to the client width of 100.
  EXPECT_EQ((std::vector<LONG>{seen.left, seen.top, seen.right, seen.bottom}),
            (std::vector<LONG>{10, 5, 100, 30}));
  EXPECT_TRUE(Drained().empty());  // validated
}

TEST_F(WinPaintTest, InvalidatingOnlyOutsideTheClientAreaPaintsNothing) {
  const RECT outside{-50, -50, -1, -1};
  EXPECT_TRUE(InvalidateRect(hwnd_, &outside, TRUE));
  EXPECT_TRUE(Drained().empty());
}

TEST_F(WinPaintTest, EraseIsAskedOnlyWhenInvalidatedWithErase) {
  struct Case {
    BOOL erase;
    std::vector<UINT> sequence;
  };
  const Case cases[] = {{FALSE, {WM_PAINT}}, {TRUE, {WM_PAINT, WM_ERASEBKGND}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.erase);
    InvalidateRect(hwnd_, nullptr, c.erase);
    EXPECT_EQ(Drained(), c.sequence);
  }
}

TEST_F(WinPaintTest, UpdateWindowPaintsNowOnlyWhenInvalid) {
  EXPECT_TRUE(UpdateWindow(hwnd_));
  EXPECT_TRUE(MessageLog::Get().Take().empty());
  InvalidateRect(hwnd_, nullptr, FALSE);
  // The log is read next without running the queue, so the paint must have reached the procedure
  // during this call.
  EXPECT_TRUE(UpdateWindow(hwnd_));  // sent, not queued
  std::vector<UINT> got;
  for (const Logged& l : MessageLog::Get().Take()) got.push_back(l.msg);
  EXPECT_EQ(got, std::vector<UINT>{WM_PAINT});
  EXPECT_TRUE(Drained().empty());
}

TEST_F(WinPaintTest, HiddenWindowsArePaintedWhenShown) {
  ShowWindow(hwnd_, SW_HIDE);
  InvalidateRect(hwnd_, nullptr, FALSE);
  // A hidden window gets no paint, though it was invalidated; only the message from hiding it is
  // logged.
  EXPECT_EQ(Drained(), std::vector<UINT>{WM_SHOWWINDOW});
  ShowWindow(hwnd_, SW_SHOW);
  // The erase appears although the invalidation above did not ask for one, so showing the window
  // must request it.
  EXPECT_EQ(Drained(), (std::vector<UINT>{WM_SHOWWINDOW, WM_PAINT, WM_ERASEBKGND}));
}

TEST_F(WinPaintTest, ResizingRepaintsTheWindow) {
  // WM_SIZE is sent during the move and the paint waits for the drain. With FALSE as the last
  // argument, as below, the size changes but no paint follows.
  MoveWindow(hwnd_, 0, 0, 120, 90, TRUE);
  EXPECT_EQ(Drained(), (std::vector<UINT>{WM_SIZE, WM_PAINT, WM_ERASEBKGND}));
  MoveWindow(hwnd_, 0, 0, 130, 90, FALSE);
  EXPECT_EQ(Drained(), std::vector<UINT>{WM_SIZE});
}

TEST_F(WinPaintTest, InvalidationFromAnotherThreadWakesGetMessage) {
  std::thread other([this] {
    Sleep(10);
    InvalidateRect(hwnd_, nullptr, FALSE);
  });
  MSG msg;
  // Nothing is queued, so this blocks until the other thread's invalidation wakes it.
  ASSERT_TRUE(GetMessageA(&msg, nullptr, 0, 0));
  other.join();
  EXPECT_EQ(msg.message, static_cast<UINT>(WM_PAINT));
  DispatchMessageA(&msg);
}

// The GDI area's device contexts cannot be used here; a provider hands out tokens.
HWND g_askedFor = nullptr;
// The provider takes plain function pointers, which cannot capture, so what the two functions see
// is kept in globals.
std::vector<std::pair<HWND, HDC>> g_released;
HDC TokenDc(HWND hwnd) {
  g_askedFor = hwnd;
  return reinterpret_cast<HDC>(0x5150);
}
void ReleaseToken(HWND hwnd, HDC hdc) {
  g_released.emplace_back(hwnd, hdc);
}

TEST_F(WinPaintTest, BeginPaintTakesTheDcFromTheProviderAndEndPaintReturnsIt) {
  PAINTSTRUCT ps;
  platform::SetWindowDcProvider(nullptr, nullptr);
  EXPECT_EQ(BeginPaint(hwnd_, &ps), nullptr);  // no provider: no DC, still validates
  EXPECT_TRUE(EndPaint(hwnd_, &ps));
  platform::SetWindowDcProvider(TokenDc, ReleaseToken);
  EXPECT_EQ(platform::GetWindowDcProvider().dcForWindow, &TokenDc);
  // Removes entries from earlier calls, so the list below holds this one pair of begin and end.
  g_released.clear();
  const HDC dc = BeginPaint(hwnd_, &ps);
  EXPECT_EQ(dc, reinterpret_cast<HDC>(0x5150));
  EXPECT_EQ(ps.hdc, dc);
  EXPECT_EQ(g_askedFor, hwnd_);
  EXPECT_TRUE(EndPaint(hwnd_, &ps));
  EXPECT_EQ(g_released, (std::vector<std::pair<HWND, HDC>>{{hwnd_, dc}}));
  // Without a PAINTSTRUCT, or for an unknown window, there is no device context to return.
  EXPECT_EQ(BeginPaint(hwnd_, nullptr), nullptr);
  EXPECT_EQ(BeginPaint(reinterpret_cast<HWND>(0x77), &ps), nullptr);
}

}  // namespace
}  // namespace velmora::test
