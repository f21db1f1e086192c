#include "capture/capture_connection.h"

#include <cstdlib>
#include <ctime>
#include <map>
#include <mutex>

#include "capture/capture_messages.h"
#include "capture/frame_geometry.h"
#include "platform/gdi/gdi.h"
#include "platform/vfw/capture.h"
#include "platform/win/ini.h"
#include "platform/win/msgbox.h"
#include "platform/win/window.h"
#include "state/process_state.h"
#include "state/repair_settings.h"

namespace capture {
namespace {

// The DC each connected control took from its own window. The process-wide hPreviewDC
// names the last one taken; each is released to the window it came from, once, also when
// that window has gone before the control. Window thread only.
struct HeldDc {
  HWND hwnd;
  HDC hdc;
};
std::map<const state::CaptureConnection*, HeldDc>& PreviewDcs() {
  static std::map<const state::CaptureConnection*, HeldDc> dcs;
  return dcs;
}

LRESULT CapMessage(HWND capture, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (!IsWindow(capture)) return 0;
  return SendMessageA(capture, msg, wParam, lParam);
}

void ShowBox(HWND owner, const std::optional<CaptureBox>& box) {
  if (box) MessageBoxA(owner, box->text.c_str(), box->caption.c_str(), MB_OK | MB_ICONERROR);
}

bool IsHeld(HDC hdc) {
  for (const auto& [connection, held] : PreviewDcs()) {
    if (held.hdc == hdc) return true;
  }
  return false;
}

// Gives back the DC that the connection took; if it is still the preview target, the
// target goes first, after any frame that is painting into it.
void ReleasePreviewDc(state::ProcessVideoState& state, const state::CaptureConnection& connection) {
  auto& dcs = PreviewDcs();
  const auto it = dcs.find(&connection);
  if (it == dcs.end()) return;
  const HeldDc held = it->second;
  dcs.erase(it);
  {
    std::lock_guard gate(state.sendSession.gate);
    HDC expected = held.hdc;
    state.hPreviewDC.compare_exchange_strong(expected, nullptr);
  }
  ReleaseDC(held.hwnd, held.hdc);
}

void DestroyCaptureWindow(HWND capture) {
  if (IsWindow(capture)) DestroyWindow(capture);
}

void ApplyCaptureSettings(HWND capture, bool bUseRGB16) {
  CAPTUREPARMS parms = {};
  CapMessage(capture, WM_CAP_GET_SEQUENCE_SETUP, sizeof(parms), reinterpret_cast<LPARAM>(&parms));
  parms.dwRequestMicroSecPerFrame = static_cast<DWORD>(CaptureFramePeriodUs(bUseRGB16));
  parms.fMakeUserHitOKToCapture = FALSE;
  parms.wPercentDropForError = 10;
  parms.fYield = TRUE;
  parms.dwIndexSize = 0;
  parms.wChunkGranularity = 0;
  parms.wNumVideoRequested = 10;
  parms.fCaptureAudio = FALSE;
  parms.wNumAudioRequested = 0;
  parms.vKeyAbort = 0;
  parms.fAbortLeftMouse = FALSE;
  parms.fAbortRightMouse = FALSE;
  parms.fLimitEnabled = FALSE;
  parms.fMCIControl = FALSE;
  parms.fStepCaptureAt2x = FALSE;
  parms.wStepCaptureAverageFrames = 5;
  parms.dwAudioBufferSize = 0;
  parms.AVStreamMaster = AVSTREAMMASTER_NONE;
  CapMessage(capture, WM_CAP_SET_SEQUENCE_SETUP, sizeof(parms), reinterpret_cast<LPARAM>(&parms));
}

}  // namespace

void SeedFrameValues(state::ProcessVideoState& state, unsigned seed) {
  std::srand(seed);
  const auto draw = [] { return static_cast<uint32_t>(std::rand()) & 0xFFFFu; };
  state.usSequence.store(static_cast<uint16_t>(draw()));
  const uint32_t tsHigh = draw();
  state.dwTimestamp.store((tsHigh << 16) | draw());
  const uint32_t idHigh = draw();
  state.dwSourceId.store((idHigh << 16) | draw());
}

ConnectResult ConnectCapture(state::ProcessVideoState& state,
                             const state::CaptureConnection& connection, HWND self,
                             short deviceType) {
  // A control that connects again after a failed start still holds no DC; one that is
  // somehow still listed gives its old DC back before taking a new one.
  ReleasePreviewDc(state, connection);
  // A connection that fails gives the local picture back to where it was painted before.
  const HDC previous = state.hPreviewDC.load();
  const auto restorePrevious = [&] {
    if (previous == nullptr || !IsHeld(previous)) return;
    HDC none = nullptr;
    state.hPreviewDC.compare_exchange_strong(none, previous);
  };
  const HDC hdc = GetDC(self);
  if (hdc != nullptr) PreviewDcs()[&connection] = HeldDc{self, hdc};
  state.hPreviewDC.store(hdc);
  RECT rc = {0, 0, 0, 0};
  GetClientRect(self, &rc);
  state.rcPreview.Store(rc);

  if (GetPrivateProfileIntA(kIniSection, kIniKeyUseRGB16, 0, kIniFile) == 1) {
    state.bUseRGB16.store(TRUE);
  }
  const bool rgb16 = state.bUseRGB16.load() != 0;
  state.nRepairOverhead.store(state::RepairOverheadFrom(static_cast<int32_t>(GetPrivateProfileIntA(
      kIniSection, state::kIniKeyRepairOverhead, state::kDefaultRepairOverhead, kIniFile))));
  state.bKeyFrameRequests.store(GetPrivateProfileIntA(kIniSection, state::kIniKeyKeyFrameRequests,
                                                      state::kDefaultKeyFrameRequests,
                                                      kIniFile) != 0);

  const HWND capture = capCreateCaptureWindowA(nullptr, 0, 0, 0, 0, 0, nullptr, 0);
  // The index is the short sign-extended, as a message parameter carries it.
  const WPARAM index = static_cast<WPARAM>(static_cast<intptr_t>(deviceType));
  if (capture == nullptr || CapMessage(capture, WM_CAP_DRIVER_CONNECT, index, 0) == 0) {
    ShowBox(self, ConnectFailureBox(state.nLanguage.load()));
    ReleasePreviewDc(state, connection);
    restorePrevious();
    DestroyCaptureWindow(capture);
    return {ConnectStatus::kDriverFailed, nullptr, {}};
  }

  ApplyCaptureSettings(capture, rgb16);

  const int width = state.nVideoInWidth.load();
  const int height = state.nVideoInHeight.load();
  BITMAPINFO format = FrameBitmapInfo(width, height, rgb16);
  if (CapMessage(capture, WM_CAP_SET_VIDEOFORMAT, sizeof(format),
                 reinterpret_cast<LPARAM>(&format)) == 0) {
    ShowBox(nullptr, FormatFailureBox(state.nLanguage.load(), width, height));
    CapMessage(capture, WM_CAP_DRIVER_DISCONNECT, 0, 0);
    ReleasePreviewDc(state, connection);
    restorePrevious();
    DestroyCaptureWindow(capture);
    return {ConnectStatus::kFormatRefused, nullptr, {}};
  }

  SeedFrameValues(state, static_cast<unsigned>(std::time(nullptr)));
  return {ConnectStatus::kConnected, capture, {width, height, rgb16}};
}

void DisconnectCapture(state::ProcessVideoState& state,
                       const state::CaptureConnection& connection) {
  CapMessage(connection.m_hCaptureWnd, WM_CAP_DRIVER_DISCONNECT, 0, 0);
  ReleasePreviewDc(state, connection);
  DestroyCaptureWindow(connection.m_hCaptureWnd);
}

BOOL ProbeCapture(HWND self) {
  RECT rc = {0, 0, 0, 0};
  GetClientRect(self, &rc);
  const HWND probe = capCreateCaptureWindowA(nullptr, WS_CHILD | WS_VISIBLE, rc.left, rc.top,
                                             rc.right - rc.left, rc.bottom - rc.top, self, 0);
  if (probe == nullptr) return FALSE;
  if (!IsWindow(probe) || SendMessageA(probe, WM_CAP_DRIVER_CONNECT, 0, 0) != 1) {
    DestroyWindow(probe);
    return FALSE;
  }
  SendMessageA(probe, WM_CAP_DRIVER_DISCONNECT, 0, 0);
  DestroyWindow(probe);
  return TRUE;
}

size_t HeldPreviewDcCount() {
  return PreviewDcs().size();
}

}  // namespace capture
