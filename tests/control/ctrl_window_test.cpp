// The control sited in a window of the test container: the owner of its error boxes, the
// rectangles that follow its size by role, the receive timer, painting, a machine without
// a capture driver or a decoder, and the version it persists.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "codec/testing/fake_library.h"
#include "control/velmora_ctrl.h"
#include "display/idle_picture.h"
#include "platform/com/oleobject.h"
#include "platform/com/propertybag.h"
#include "platform/win/window.h"
#include "state/process_state.h"
#include "tests/support/control_fixture.h"
#include "tests/support/page_window.h"
#include "tests/support/recording_message_box.h"

namespace velmora::test {
namespace {

using state::VideoState;

bool SameRect(const RECT& a, const RECT& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

class ControlWindowTest : public ControlFixture {
 protected:
  // A control sited on the page at (10, 10) with the given size.
  std::unique_ptr<SitedControl> SiteAt(int width = 320, int height = 240) {
    return Site({10, 10, 10 + width, 10 + height});
  }
  void Resize(SitedControl& sited, int width, int height) {
    sited.Move(*page_, {10, 10, 10 + width, 10 + height});
  }
};

TEST_F(ControlWindowTest, ErrorBoxesAreOwnedByTheControlsWindow) {
  auto sited = SiteAt();
  (*sited)->SetLanguageVersion(2);
  (*sited)->GetErrorMessage(9);
  const std::vector<RecordedBox> expected = {
      {sited->hwnd(), "Already started receive video!", "ERROR", MB_OK | MB_ICONERROR}};
  EXPECT_EQ(boxes_->boxes(), expected);
}

TEST_F(ControlWindowTest, ResizeMovesTheRectangleOfTheRole) {
  const struct {
    int32_t role;
    bool preview;
    bool draw;
  } rows[] = {{1, true, false}, {2, false, true}, {0, false, false}, {3, false, false}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.role);
    auto sited = SiteAt();
    const RECT empty = {0, 0, 0, 0};
    VideoState().rcPreview.Store(empty);
    (*sited)->m_rcDraw = empty;
    (*sited)->SetBandwidth(0, row.role);
    Resize(*sited, 200, 150);
    const RECT client = {0, 0, 200, 150};
    EXPECT_TRUE(SameRect(VideoState().rcPreview.Load(), row.preview ? client : empty));
    EXPECT_TRUE(SameRect((*sited)->m_rcDraw, row.draw ? client : empty));
  }
}

// Counts the timer messages that reach a window, then hands them on.
struct TimerCounter {
  static inline WNDPROC original = nullptr;
  static inline int ticks = 0;
  static LRESULT CALLBACK Proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_TIMER && wp == CVelmoraCtrl::kRecvTimerId) ++ticks;
    return CallWindowProcA(original, hwnd, msg, wp, lp);
  }
  explicit TimerCounter(HWND hwnd) {
    original = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrA(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&Proc)));
  }
};

// Runs once the receiver is in the tree: it needs RecvVideo to start the timer.
TEST_F(ControlWindowTest, ReceiveTimerTicksWhileReceivingAndStaysStoppedAfter) {
  auto sited = SiteAt();
  ConfigureReceiver(**sited);
  TimerCounter counter(sited->hwnd());
  const uint32_t before = VideoState().nTimerTicks;
  ASSERT_TRUE((*sited)->RecvVideo());
  // Each tick stops and restarts the timer, so ticks keep coming, and each one works.
  EXPECT_TRUE(page_->PumpUntil([&] { return VideoState().nTimerTicks - before >= 3; }, 10000));
  EXPECT_GE(TimerCounter::ticks, 3);
  ASSERT_TRUE((*sited)->StopRecv());
  const uint32_t works = VideoState().nTimerTicks;

  // A tick that was already due when reception stopped neither works nor restarts the
  // timer: no further timer message comes in several periods.
  SendMessageA(sited->hwnd(), WM_TIMER, CVelmoraCtrl::kRecvTimerId, 0);
  const int ticks = TimerCounter::ticks;
  page_->PumpUntil([] { return false; }, 10 * CVelmoraCtrl::kRecvTimerMs);
  EXPECT_EQ(TimerCounter::ticks, ticks);
  EXPECT_EQ(VideoState().nTimerTicks, works);
}

// The window's pixels in an area, as XRGB.
bool AllPixels(const platform::SurfaceCopy& surface, const RECT& area, uint32_t xrgb) {
  for (int y = area.top; y < area.bottom; ++y) {
    for (int x = area.left; x < area.right; ++x) {
      if ((surface.pixels[static_cast<size_t>(y) * surface.width + x] & 0xFFFFFF) != xrgb) {
        return false;
      }
    }
  }
  return true;
}
int CountPixels(const platform::SurfaceCopy& surface, const RECT& area, uint32_t xrgb) {
  int n = 0;
  for (int y = area.top; y < area.bottom; ++y) {
    for (int x = area.left; x < area.right; ++x) {
      n += (surface.pixels[static_cast<size_t>(y) * surface.width + x] & 0xFFFFFF) == xrgb;
    }
  }
  return n;
}

TEST_F(ControlWindowTest, PaintingShowsNoSignalInWhiteOnBlue) {
  auto sited = SiteAt(320, 240);
  {
    // Something else first, so that only a repaint can make the picture.
    platform::SurfaceLock lock(sited->hwnd());
    const platform::SurfaceView& view = lock.view();
    ASSERT_NE(view.pixels, nullptr);
    for (int y = 0; y < view.height; ++y) {
      for (int x = 0; x < view.width; ++x) view.pixels[y * view.stride + x] = 0x123456;
    }
  }
  InvalidateRect(sited->hwnd(), nullptr, TRUE);
  UpdateWindow(sited->hwnd());
  const platform::SurfaceCopy surface = platform::CopyWindowSurface(sited->hwnd());
  ASSERT_EQ(surface.width, 320);
  ASSERT_EQ(surface.height, 240);
  constexpr uint32_t kBlue = 0x0000FF;
  constexpr uint32_t kWhite = 0xFFFFFF;
  // The text starts at (10, 10): above and left of it, and well below it, only blue.
  EXPECT_TRUE(AllPixels(surface, {0, 0, 320, 10}, kBlue));
  EXPECT_TRUE(AllPixels(surface, {0, 0, 10, 240}, kBlue));
  EXPECT_TRUE(AllPixels(surface, {0, 50, 320, 240}, kBlue));
  EXPECT_TRUE(AllPixels(surface, {160, 0, 320, 240}, kBlue));
  // "No Signal" in white on blue: in the text's line only white, blue, and the blends of
  // the two that smooth the glyphs' edges.
  const RECT line = {10, 10, 160, 50};
  EXPECT_GT(CountPixels(surface, line, kWhite), 40) << "no text";
  EXPECT_GT(CountPixels(surface, line, kBlue), 1000) << "no blue behind the text";
  for (int y = line.top; y < line.bottom; ++y) {
    for (int x = line.left; x < line.right; ++x) {
      const uint32_t p = surface.pixels[static_cast<size_t>(y) * surface.width + x];
      const uint32_t red = (p >> 16) & 0xFF, green = (p >> 8) & 0xFF, blue = p & 0xFF;
      ASSERT_TRUE(blue == 0xFF && red == green)
          << "pixel (" << x << ", " << y << ") " << std::hex << p;
    }
  }
}

TEST_F(ControlWindowTest, WithoutACaptureDriverOrADecoder) {
  // A machine without a capture driver, and a codec library whose decoder cannot be had:
  // the starts fail the way their callers handle, and the control stays consistent.
  SetDrivers(nullptr);
  codec::testing::FakeCodecLibrary library;
  library.FailDecoderCreate(codec::kCodecFailure);
  auto sited = SiteAt(300, 200);
  CVelmoraCtrl& ctrl = **sited;
  EXPECT_FALSE(ctrl.HaveVideoCapture());
  EXPECT_FALSE(ctrl.InitCapture(0));
  EXPECT_EQ(ctrl.GetErrorID(), 1);
  EXPECT_EQ(ctrl.m_hCaptureWnd, nullptr);
  EXPECT_FALSE(ctrl.RecvVideo());
  EXPECT_EQ(ctrl.GetErrorID(), 1);
  EXPECT_EQ(ctrl.m_bReceiving, 0);
  // RecvVideo took the client rectangle before it failed.
  EXPECT_TRUE(SameRect(ctrl.m_rcDraw, RECT{0, 0, 300, 200}));
  EXPECT_EQ(ctrl.m_bFullScreen, 0);
  EXPECT_EQ(ctrl.m_pFullScreenDlg, nullptr);
}

TEST_F(ControlWindowTest, PersistsVersionThreeAndConvertsOthers) {
  const struct {
    const char* name;
    bool stored;
    LONG storedVersion;
    DWORD loaded;
  } cases[] = {
      {"none", false, 0, 0x30000},
      {"older", true, 0x20000, 0x20000},
      {"same", true, 0x30000, 0x30000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CtrlPtr ctrl = NewCtrl();
    auto bag = platform::MemoryPropertyBag::Create();
    if (c.stored) {
      VARIANT v;
      VariantInit(&v);
      v.vt = VT_I4;
      v.lVal = c.storedVersion;
      ASSERT_EQ(bag->Write(u"_Version", &v), S_OK);
    }
    ASSERT_EQ(ctrl->Load(bag.Get(), nullptr), S_OK);
    EXPECT_EQ(ctrl->GetVersionLoaded(), c.loaded);

    auto saved = platform::MemoryPropertyBag::Create();
    ASSERT_EQ(ctrl->Save(saved.Get(), TRUE, TRUE), S_OK);
    VARIANT out;
    VariantInit(&out);
    ASSERT_EQ(saved->Read(u"_Version", &out, nullptr), S_OK);
    VARIANT asLong;
    VariantInit(&asLong);
    ASSERT_EQ(VariantChangeType(&asLong, &out, 0, VT_I4), S_OK);
    EXPECT_EQ(asLong.lVal, 0x30000);  // converted to the control's version
    VariantClear(&out);
  }
}

}  // namespace
}  // namespace velmora::test
