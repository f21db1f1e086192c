// Receiving's guards, flag and timer. The receive loop itself comes with the receiver.
#include "control/error_ids.h"
#include "control/velmora_ctrl.h"

BOOL CVelmoraCtrl::RecvVideo() {
  // Without the codec library there is no decoder, and no buffers to receive into.
  if (!m_bCodecReady) return FALSE;
  // Taken on every call, before the guard.
  RECT rc{};
  if (::GetClientRect(GetSafeHwnd(), &rc)) m_rcDraw = rc;
  if (m_bReceiving) return Refuse(control::kErrorAlreadyReceiving);
  return FALSE;
}

BOOL CVelmoraCtrl::StopRecv() {
  if (!m_bReceiving) return Refuse(control::kErrorNotReceiving);
  KillTimer(kRecvTimerId);
  const HWND hwnd = GetSafeHwnd();
  if (IsWindow(hwnd)) {
    ShowWindow(hwnd, SW_HIDE);
    ShowWindow(hwnd, SW_SHOW);
  }
  m_bReceiving = 0;
  return TRUE;
}

void CVelmoraCtrl::OnTimer(UINT_PTR id) {
  // Stopped while a tick runs, restarted after it: ticks never pile up, and the next one
  // comes a full period after this one ended.
  KillTimer(kRecvTimerId);
  COleControl::OnTimer(id);
  // Only a receiving control keeps its timer: a tick that was already due when StopRecv
  // ran must not start it again.
  if (m_bReceiving) SetTimer(kRecvTimerId, kRecvTimerMs);
}
