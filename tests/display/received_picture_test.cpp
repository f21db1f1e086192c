// Where a receiving control's pictures go: the window's context and rectangle that RecvVideo
// takes (given back every time, never kept past the window), and the choice between the
// window and the full-screen view for each decoded picture.
#include "display/received_picture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "codec/testing/test_sequence.h"
#include "display/draw_target.h"
#include "display/full_screen_view.h"
#include "platform/gdi/device_context.h"
#include "platform/vfw/barcode.h"
#include "platform/vfw/drawdib.h"
#include "platform/win/window.h"
#include "receiving/receive_path.h"
#include "state/receive_state.h"
#include "tests/display/timer_script.h"
#include "tests/support/page_window.h"

namespace display::test {
namespace {

constexpr int kWidth = 352;
constexpr int kHeight = 288;

// A receive state holding a stamped CIF picture as its decoded picture.
struct Receiving {
  explicit Receiving(uint32_t stamp) {
    EXPECT_TRUE(receive.m_pDecodedImage.Allocate(receiving::kDecodedImageBytes));
    const std::vector<uint8_t> picture =
        codec::testing::TestFrame(kWidth, kHeight, 3, codec::testing::PixelFormat::kBgr24BottomUp);
    std::memcpy(receive.m_pDecodedImage.get(), picture.data(), picture.size());
    EXPECT_TRUE(
        platform::StampBarcode(std::span<uint8_t>(receive.m_pDecodedImage.get(), picture.size()),
                               kWidth, kHeight, 24, stamp));
    receive.m_hDrawDib = DrawDibOpen();
  }
  ~Receiving() {
    ReleaseDrawTarget(receive);
    DrawDibClose(receive.m_hDrawDib);
  }
  state::ReceiveState receive;
};

LRESULT CALLBACK ChildProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  return DefWindowProcA(hwnd, msg, wParam, lParam);
}

class DisplayDrawTarget : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    WNDCLASSA wc{};
    wc.lpfnWndProc = ChildProc;
    wc.lpszClassName = kChildClass;
    RegisterClassA(&wc);
  }
  HWND SiteChild(const RECT& rect) { return page_.SiteWindow(kChildClass, rect); }

  static constexpr char kChildClass[] = "VelmoraDisplayTestChild";
  velmora::test::PageWindow page_{800, 600};
};

TEST_F(DisplayDrawTarget, EveryTakeGivesBackTheContextItReplaces) {
  const HWND child = SiteChild({10, 20, 10 + 200, 20 + 150});
  ASSERT_NE(child, nullptr);
  state::ReceiveState receive;
  const size_t before = platform::gdi::LiveDcCount();
  for (int i = 0; i < 50; ++i) {
    TakeDrawTarget(receive, child);
    ASSERT_NE(receive.m_hDrawDC, nullptr);
    EXPECT_EQ(platform::gdi::LiveDcCount(), before + 1) << "take " << i;
  }
  EXPECT_EQ(receive.m_rcDraw.left, 0);
  EXPECT_EQ(receive.m_rcDraw.top, 0);
  EXPECT_EQ(receive.m_rcDraw.right, 200);
  EXPECT_EQ(receive.m_rcDraw.bottom, 150);
  ReleaseDrawTarget(receive);
  EXPECT_EQ(receive.m_hDrawDC, nullptr);
  EXPECT_EQ(platform::gdi::LiveDcCount(), before);
  ReleaseDrawTarget(receive);  // nothing held: nothing happens
  EXPECT_EQ(platform::gdi::LiveDcCount(), before);
}

TEST_F(DisplayDrawTarget, NoWindowTakesNothingAndKeepsTheRectangle) {
  const HWND child = SiteChild({0, 0, 120, 90});
  state::ReceiveState receive;
  TakeDrawTarget(receive, child);
  const size_t held = platform::gdi::LiveDcCount();
  ASSERT_TRUE(DestroyWindow(child));
  for (HWND none : {static_cast<HWND>(nullptr), child}) {
    TakeDrawTarget(receive, none);
    EXPECT_EQ(receive.m_hDrawDC, nullptr) << "GetDC(null) is the display's context";
    EXPECT_EQ(receive.m_rcDraw.right, 120);
    EXPECT_EQ(receive.m_rcDraw.bottom, 90);
  }
  // The context of the destroyed window went back to it.
  EXPECT_EQ(platform::gdi::LiveDcCount(), held - 1);
}

TEST_F(DisplayDrawTarget, PicturesGoToTheWindowThroughItsContextStretchedOverTheRectangle) {
  const HWND child = SiteChild({0, 0, 2 * kWidth, 2 * kHeight});
  Receiving r(0xCAFE0001);
  EXPECT_EQ(DrawReceivedPicture(r.receive, kWidth, kHeight), PictureTarget::kNone)
      << "drawn without a context";
  EXPECT_EQ(platform::FramesDrawn(child), 0u);

  TakeDrawTarget(r.receive, child);
  EXPECT_EQ(DrawReceivedPicture(r.receive, kWidth, kHeight), PictureTarget::kWindow);
  EXPECT_EQ(platform::FramesDrawn(child), 1u);
  EXPECT_EQ(platform::ReadWindowBarcode(child, r.receive.m_rcDraw, kWidth, kHeight),
            std::optional<uint32_t>(0xCAFE0001));

  // Once the window is gone its context has been given back; nothing is drawn.
  ReleaseDrawTarget(r.receive);
  EXPECT_EQ(DrawReceivedPicture(r.receive, kWidth, kHeight), PictureTarget::kNone);
  EXPECT_EQ(platform::FramesDrawn(child), 1u);
}

TEST_F(DisplayDrawTarget, WhileTheViewIsShownPicturesGoThereAndNotToTheWindow) {
  const HWND child = SiteChild({0, 0, kWidth, kHeight});
  Receiving r(0xCAFE0002);
  TakeDrawTarget(r.receive, child);
  PictureTarget during = PictureTarget::kNone;
  uint64_t viewDrawn = 0;
  std::optional<uint32_t> read;
  TimerScript script([&] {
    const HWND view = FindDialogWindow();
    if (view == nullptr) return false;
    during = DrawReceivedPicture(r.receive, kWidth, kHeight);
    viewDrawn = platform::FramesDrawn(view);
    RECT screen{};
    GetClientRect(view, &screen);
    read = platform::ReadWindowBarcode(view, screen, kWidth, kHeight);
    PostKey(view, VK_ESCAPE);
    return true;
  });
  RunFullScreenView(r.receive);
  EXPECT_EQ(during, PictureTarget::kFullScreen);
  EXPECT_EQ(viewDrawn, 1u);
  EXPECT_EQ(read, std::optional<uint32_t>(0xCAFE0002));
  EXPECT_EQ(platform::FramesDrawn(child), 0u);
  // The view is down: the next picture goes to the window again.
  EXPECT_EQ(DrawReceivedPicture(r.receive, kWidth, kHeight), PictureTarget::kWindow);
  EXPECT_EQ(platform::FramesDrawn(child), 1u);
}

}  // namespace
}  // namespace display::test
