// The control sited in a window of the test container: the owner of its error boxes, the
// rectangles that follow its size by role, the receive timer, painting, the defaults
// behind the seams, and the version it persists.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "state/process_state.h"
#include "control/velmora_ctrl.h"
#include "platform/com/oleobject.h"
#include "platform/com/propertybag.h"
#include "platform/win/window.h"
#include "tests/control/ctrl_fixture.h"
#include "tests/support/page_window.h"
#include "tests/support/recording_message_box.h"

namespace velmora::test {
namespace {

using state::VideoState;

bool SameRect(const RECT& a, const RECT& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// A control sited on a page at (10, 10) with the given size.
struct SitedCtrl {
  PageWindow page;
  CtrlPtr ctrl = NewCtrl();
  explicit SitedCtrl(int width = 320, int height = 240) {
    const RECT rect = {10, 10, 10 + width, 10 + height};
    EXPECT_EQ(ctrl->DoVerb(OLEIVERB_INPLACEACTIVATE, nullptr, nullptr, 0, page.hwnd(), &rect),
              S_OK);
    EXPECT_TRUE(IsWindow(ctrl->GetSafeHwnd()));
  }
  ~SitedCtrl() { ctrl->Close(0); }
  void Resize(int width, int height) {
    const RECT rect = {10, 10, 10 + width, 10 + height};
    EXPECT_EQ(ctrl->SetObjectRects(&rect, &rect), S_OK);
    page.PumpPending();
  }
};

TEST(ControlWindowTest, ErrorBoxesAreOwnedByTheControlsWindow) {
  SitedCtrl sited;
  RecordingMessageBox boxes;
  sited.ctrl->SetLanguageVersion(2);
  sited.ctrl->GetErrorMessage(9);
  const std::vector<RecordedBox> expected = {
      {sited.ctrl->GetSafeHwnd(), "Already started receive video!", "ERROR", MB_OK | MB_ICONERROR}};
  EXPECT_EQ(boxes.boxes(), expected);
}

TEST(ControlWindowTest, ResizeMovesTheRectangleOfTheRole) {
  const struct {
    int32_t role;
    bool preview;
    bool draw;
  } rows[] = {{1, true, false}, {2, false, true}, {0, false, false}, {3, false, false}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.role);
    SitedCtrl sited;
    const RECT empty = {0, 0, 0, 0};
    VideoState().rcPreview.Store(empty);
    sited.ctrl->m_rcDraw = empty;
    sited.ctrl->SetBandwidth(0, row.role);
    sited.Resize(200, 150);
    const RECT client = {0, 0, 200, 150};
    EXPECT_TRUE(SameRect(VideoState().rcPreview.Load(), row.preview ? client : empty));
    EXPECT_TRUE(SameRect(sited.ctrl->m_rcDraw, row.draw ? client : empty));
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

TEST(ControlWindowTest, ReceiveTimerTicksWhileReceivingAndStaysStoppedAfter) {
  FakeSubsystems fake;
  SitedCtrl sited;
  TimerCounter counter(sited.ctrl->GetSafeHwnd());
  ASSERT_TRUE(sited.ctrl->RecvVideo());
  // Each tick stops and restarts the timer, so ticks keep coming.
  EXPECT_TRUE(sited.page.PumpUntil([&] { return fake.Count("ReceiveTick") >= 3; }, 10000));
  ASSERT_TRUE(sited.ctrl->StopRecv());
  const int works = fake.Count("ReceiveTick");

  // A tick that was already due when reception stopped neither works nor restarts the
  // timer: no further timer message comes in several periods.
  SendMessageA(sited.ctrl->GetSafeHwnd(), WM_TIMER, CVelmoraCtrl::kRecvTimerId, 0);
  const int ticks = TimerCounter::ticks;
  sited.page.PumpUntil([] { return false; }, 10 * CVelmoraCtrl::kRecvTimerMs);
  EXPECT_EQ(TimerCounter::ticks, ticks);
  EXPECT_EQ(fake.Count("ReceiveTick"), works);
}

TEST(ControlWindowTest, PaintingGoesToTheDisplay) {
  FakeSubsystems fake;
  SitedCtrl sited;
  fake.Clear();
  InvalidateRect(sited.ctrl->GetSafeHwnd(), nullptr, TRUE);
  UpdateWindow(sited.ctrl->GetSafeHwnd());
  EXPECT_GE(fake.Count("Paint"), 1);
}

TEST(ControlWindowTest, DefaultsBeforeTheSubsystemsAreConnected) {
  // No capture driver and no decoder exist behind the default seams: the starts fail the
  // way their callers handle, and the control stays consistent.
  SitedCtrl sited(300, 200);
  CVelmoraCtrl& ctrl = *sited.ctrl;
  EXPECT_FALSE(ctrl.HaveVideoCapture());
  EXPECT_FALSE(ctrl.InitCapture(0));
  EXPECT_EQ(ctrl.GetErrorID(), 1);
  EXPECT_EQ(ctrl.m_hCaptureWnd, nullptr);
  EXPECT_FALSE(ctrl.RecvVideo());
  EXPECT_EQ(ctrl.GetErrorID(), 1);
  EXPECT_EQ(ctrl.m_bReceiving, 0);
  // RecvVideo took the client rectangle before it failed.
  EXPECT_TRUE(SameRect(ctrl.m_rcDraw, RECT{0, 0, 300, 200}));
  ctrl.ShowFullScreen();
  EXPECT_EQ(ctrl.m_bFullScreen, 0);
  EXPECT_EQ(ctrl.m_pFullScreenDlg, nullptr);
}

TEST(ControlWindowTest, PersistsVersionThreeAndConvertsOthers) {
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
