// The full-screen view on its own: a dialog of template 202 without a parent, covering the
// screen, with its hint; Enter does not end it, Escape does (with 0); DrawFrame stretches a
// picture over the whole screen; and ShowFullScreen's sequence of flags around it.
#include "display/full_screen_dialog.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <span>
#include <string_view>
#include <vector>

#include "codec/testing/bt601_reference.h"
#include "codec/testing/test_sequence.h"
#include "display/full_screen_view.h"
#include "platform/vfw/barcode.h"
#include "platform/vfw/drawdib.h"
#include "platform/win/window.h"
#include "state/receive_state.h"
#include "tests/display/timer_script.h"

namespace display::test {
namespace {

constexpr int kScreenWidth = 1024;
constexpr int kScreenHeight = 600;
// Timer steps a script waits before it decides the view did not end by itself.
constexpr int kSettleSteps = 20;

uint32_t Pixel(HWND hwnd, int x, int y) {
  platform::SurfaceLock lock(hwnd, platform::SurfaceAccess::kRead);
  const platform::SurfaceView& v = lock.view();
  if (v.pixels == nullptr || x >= v.width || y >= v.height) return 0xDEADBEEF;
  return v.pixels[static_cast<size_t>(y) * v.stride + x] & 0x00FFFFFF;
}

// Pixels of one colour inside rect of a window's surface.
int CountColour(HWND hwnd, const RECT& rect, uint32_t colour) {
  platform::SurfaceLock lock(hwnd, platform::SurfaceAccess::kRead);
  const platform::SurfaceView& v = lock.view();
  int n = 0;
  for (int y = rect.top; y < rect.bottom && y < v.height; ++y) {
    for (int x = rect.left; x < rect.right && x < v.width; ++x) {
      n += (v.pixels[static_cast<size_t>(y) * v.stride + x] & 0x00FFFFFF) == colour;
    }
  }
  return n;
}

// A CIF picture of the test sequence with value stamped as its barcode, in the planes a
// decoder writes.
std::vector<uint8_t> StampedPicture(uint32_t value, int width = 352, int height = 288) {
  std::vector<uint8_t> picture =
      codec::testing::TestFrame(width, height, 7, codec::testing::PixelFormat::kBgr24BottomUp);
  EXPECT_TRUE(platform::StampBarcode(picture, width, height, 24, value));
  return codec::testing::Bt601Planes(picture, width, height);
}

class DisplayFullScreenDialog : public ::testing::Test {
 protected:
  void SetUp() override { platform::SetScreenSize(kScreenWidth, kScreenHeight); }
};

TEST_F(DisplayFullScreenDialog, CoversTheScreenWithoutParentAndShowsTheHint) {
  CFullScreenDialog dialog;
  EXPECT_NE(dialog.GetDrawHandle(), nullptr);
  bool checked = false;
  TimerScript script([&] {
    const HWND view = FindDialogWindow();
    if (view == nullptr) return false;
    EXPECT_EQ(view, dialog.GetSafeHwnd());
    EXPECT_EQ(GetParent(view), nullptr);
    EXPECT_TRUE(IsWindowVisible(view));
    RECT rc{};
    EXPECT_TRUE(GetWindowRect(view, &rc));
    EXPECT_EQ(rc.left, 0);
    EXPECT_EQ(rc.top, 0);
    EXPECT_EQ(rc.right, kScreenWidth);
    EXPECT_EQ(rc.bottom, kScreenHeight);
    // The hint in the context's default colours: black text on white, at (0, 0).
    const RECT hint{0, 0, 160, 24};
    EXPECT_GT(CountColour(view, hint, 0x00FFFFFF), 200) << "no white behind the hint";
    EXPECT_GT(CountColour(view, hint, 0x00000000), 30) << "no black letters of the hint";
    EXPECT_EQ(Pixel(view, 0, 0), 0x00FFFFFFu);
    // Away from the hint the view shows its face, not the hint's colours.
    const uint32_t face = Pixel(view, kScreenWidth / 2, kScreenHeight / 2);
    EXPECT_NE(face, 0x00FFFFFFu);
    EXPECT_NE(face, 0x00000000u);
    checked = true;
    PostKey(view, VK_ESCAPE);
    return true;
  });
  EXPECT_EQ(dialog.DoModal(), 0);
  EXPECT_TRUE(checked);
  EXPECT_EQ(dialog.GetSafeHwnd(), nullptr);
}

struct EndingCase {
  const char* name;
  void (*end)(HWND view);
};
void PrintTo(const EndingCase& c, std::ostream* os) {
  *os << c.name;
}

class DisplayFullScreenEnding : public DisplayFullScreenDialog,
                                public ::testing::WithParamInterface<EndingCase> {};

TEST_P(DisplayFullScreenEnding, EnterDoesNotEndTheViewEscapeEndsItWithZero) {
  CFullScreenDialog dialog;
  int steps = 0;
  bool survivedEnter = false;
  TimerScript script([&] {
    const HWND view = FindDialogWindow();
    if (view == nullptr) return false;
    if (steps == 0) {
      PostKey(view, VK_RETURN);
      SendMessageA(view, WM_KEYDOWN, VK_RETURN, 1);
    }
    if (++steps < kSettleSteps) return false;
    survivedEnter = IsWindow(view) != FALSE;
    GetParam().end(view);
    return true;
  });
  EXPECT_EQ(dialog.DoModal(), 0);
  EXPECT_TRUE(survivedEnter);
  EXPECT_TRUE(script.done()) << "the view ended before Escape";
}

INSTANTIATE_TEST_SUITE_P(
    Ways, DisplayFullScreenEnding,
    ::testing::Values(EndingCase{"PostedEscape", [](HWND view) { PostKey(view, VK_ESCAPE); }},
                      EndingCase{"EscapeSentToTheWindow",
                                 [](HWND view) { SendMessageA(view, WM_KEYDOWN, VK_ESCAPE, 1); }},
                      EndingCase{"Close", [](HWND view) { PostMessageA(view, WM_CLOSE, 0, 0); }}),
    [](const ::testing::TestParamInfo<EndingCase>& info) { return info.param.name; });

TEST_F(DisplayFullScreenDialog, DrawFrameStretchesThePictureOverTheWholeScreen) {
  CFullScreenDialog dialog;
  const std::vector<uint8_t> picture = StampedPicture(0x5EED1234);
  std::optional<uint32_t> read;
  uint64_t drawn = 0;
  uint64_t shortDrawn = 1;
  uint32_t cornerBefore = 0;
  uint32_t cornerAfter = 0;
  TimerScript script([&] {
    const HWND view = FindDialogWindow();
    if (view == nullptr) return false;
    cornerBefore = Pixel(view, kScreenWidth - 1, kScreenHeight - 1);
    // Planes short of the picture are not drawn.
    dialog.DrawFrame(std::span(picture).first(picture.size() - 1), 352, 288);
    shortDrawn = platform::FramesDrawn(view);
    dialog.DrawFrame(picture, 352, 288);
    drawn = platform::FramesDrawn(view);
    read = platform::ReadWindowBarcode(view, RECT{0, 0, kScreenWidth, kScreenHeight}, 352, 288);
    cornerAfter = Pixel(view, kScreenWidth - 1, kScreenHeight - 1);
    PostKey(view, VK_ESCAPE);
    return true;
  });
  EXPECT_EQ(dialog.DoModal(), 0);
  EXPECT_EQ(shortDrawn, 0u);
  EXPECT_EQ(drawn, 1u);
  ASSERT_TRUE(read.has_value()) << "no barcode where the stretched picture should be";
  EXPECT_EQ(*read, 0x5EED1234u);
  EXPECT_NE(cornerAfter, cornerBefore) << "the picture does not reach the screen's far corner";
}

// --- ShowFullScreen's sequence ---

// Dialog windows of the framework's dialog class now on the screen.
std::vector<HWND> DialogWindows() {
  std::vector<HWND> found;
  for (HWND hwnd : platform::TopLevelWindows()) {
    char name[32] = {};
    GetClassNameA(hwnd, name, sizeof name);
    if (std::string_view(name) == "#32770") found.push_back(hwnd);
  }
  return found;
}

TEST_F(DisplayFullScreenDialog, TheViewIsMarkedShownWhileItRunsAndClearedAfter) {
  state::ReceiveState receive;
  bool flagsDuring = false;
  bool secondView = false;
  TimerScript script([&] {
    const HWND view = FindDialogWindow();
    if (view == nullptr) return false;
    flagsDuring = receive.m_bFullScreen == 1 && receive.m_pFullScreenDlg != nullptr &&
                  receive.m_pFullScreenDlg->GetSafeHwnd() == view;
    // A second view of the same control while one runs returns at once; should it run a
    // view of its own, this ends that one.
    TimerScript nested([&] {
      if (DialogWindows().size() < 2) return false;
      secondView = true;
      PostKey(DialogWindows().back(), VK_ESCAPE);
      return true;
    });
    RunFullScreenView(receive);
    EXPECT_EQ(receive.m_bFullScreen, 1) << "the nested call took the running view down";
    PostKey(view, VK_ESCAPE);
    return true;
  });
  RunFullScreenView(receive);
  EXPECT_TRUE(script.done());
  EXPECT_TRUE(flagsDuring);
  EXPECT_FALSE(secondView) << "a second view ran over the first";
  EXPECT_EQ(receive.m_bFullScreen, 0);
  EXPECT_EQ(receive.m_pFullScreenDlg, nullptr);
  EXPECT_TRUE(DialogWindows().empty());
}

}  // namespace
}  // namespace display::test
