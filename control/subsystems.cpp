#include "control/subsystems.h"

#include <atomic>

#include "control/velmora_ctrl.h"
#include "platform/win/window.h"

namespace control {
namespace {

// What the control does before the capture, sending, receiving and display subsystems
// are connected: there is no capture driver to open and no decoder to create, so the
// starts fail in the ways their callers already handle, and the rest keeps the control's
// own state consistent.
class DefaultSubsystems final : public Subsystems {
 public:
  CaptureConnect ConnectCapture(CVelmoraCtrl&, short) override {
    return CaptureConnect::kDriverFailed;
  }
  void DisconnectCapture(CVelmoraCtrl& ctrl) override {
    if (IsWindow(ctrl.m_hCaptureWnd)) DestroyWindow(ctrl.m_hCaptureWnd);
    ctrl.m_hCaptureWnd = nullptr;
  }
  BOOL ProbeCapture(CVelmoraCtrl&) override { return FALSE; }

  BOOL StartSending(CVelmoraCtrl&) override { return FALSE; }
  void FinishSending(CVelmoraCtrl&) override {
    ProcessVideoState& state = VideoState();
    state.pPacketBuf.reset();
    state.pFrameBuf.reset();
  }

  void TakeDrawTarget(CVelmoraCtrl& ctrl) override {
    RECT rc{};
    if (GetClientRect(ctrl.GetSafeHwnd(), &rc)) ctrl.m_rcDraw = rc;
  }
  BOOL StartReceiving(CVelmoraCtrl&) override { return FALSE; }
  void StopReceiving(CVelmoraCtrl& ctrl) override {
    // Hiding and showing again repaints the idle picture.
    const HWND hwnd = ctrl.GetSafeHwnd();
    if (IsWindow(hwnd)) {
      ShowWindow(hwnd, SW_HIDE);
      ShowWindow(hwnd, SW_SHOW);
    }
  }
  void ReceiveTick(CVelmoraCtrl&) override {}

  void Paint(CVelmoraCtrl&, HDC, const RECT&) override {}
  void RunFullScreen(CVelmoraCtrl&) override {}
};

DefaultSubsystems& Defaults() {
  static DefaultSubsystems defaults;
  return defaults;
}

std::atomic<Subsystems*> g_installed{nullptr};

}  // namespace

Subsystems& ActiveSubsystems() {
  Subsystems* installed = g_installed.load(std::memory_order_acquire);
  return installed ? *installed : Defaults();
}

Subsystems* SetSubsystems(Subsystems* subsystems) {
  return g_installed.exchange(subsystems, std::memory_order_acq_rel);
}

}  // namespace control
