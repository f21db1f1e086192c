// RecvVideo's and StopRecv's guards, the receiving flag, the receive timer and the window's
// part in reception; the receiving itself is the receiving flow's, the drawing target
// display/'s.
#include "control/error_ids.h"
#include "control/velmora_ctrl.h"
#include "display/draw_target.h"
#include "platform/observe/window_counters.h"
#include "receiving/receive_counts.h"
#include "receiving/receiver.h"

BOOL CVelmoraCtrl::RecvVideo() {
  // Without the codec library there is no decoder, and no buffers to receive into.
  if (!m_bCodecReady) return FALSE;
  // Taken on every call, before the guard; the context it replaces is given back.
  display::TakeDrawTarget(*this, GetSafeHwnd());
  if (m_bReceiving) return Refuse(control::kErrorAlreadyReceiving);
  // Without a window no timer can run, so nothing would ever be read: nothing is opened.
  if (GetSafeHwnd() == nullptr) return FALSE;
  PublishReceiveCounts();

  const receiving::ReceiveStart start =
      receiving::StartReceiving(*this, *this, state::VideoState());
  if (start.openedRecvSocket) m_bOwnsRecvSocket = 1;
  if (!start.started || SetTimer(kRecvTimerId, kRecvTimerMs) == 0) {
    if (start.started) receiving::StopReceiving(*this, *this, state::VideoState());
    display::ReleaseDrawTarget(*this);
    return FALSE;
  }
  m_bReceiving = 1;
  return TRUE;
}

BOOL CVelmoraCtrl::StopRecv() {
  if (!m_bReceiving) return Refuse(control::kErrorNotReceiving);
  KillTimer(kRecvTimerId);
  receiving::StopReceiving(*this, *this, state::VideoState());
  display::ReleaseDrawTarget(*this);
  // Hidden and shown again, the window repaints with the idle picture.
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
  if (m_bReceiving) receiving::ReceiveTick(*this, *this, state::VideoState());
  COleControl::OnTimer(id);
  // Only a receiving control keeps its timer: a tick that was already due when StopRecv
  // ran must not start it again.
  if (m_bReceiving) SetTimer(kRecvTimerId, kRecvTimerMs);
}

int CVelmoraCtrl::OnCreate(CREATESTRUCTA* lpCreateStruct) {
  if (COleControl::OnCreate(lpCreateStruct) == -1) return -1;
  // Reception outlives the window (Close, in-place deactivation): a window made while
  // receiving is drawn into and ticks as the old one did.
  if (m_bReceiving) {
    display::TakeDrawTarget(*this, GetSafeHwnd());
    PublishReceiveCounts();
    SetTimer(kRecvTimerId, kRecvTimerMs);
  }
  return 0;
}

void CVelmoraCtrl::PublishReceiveCounts() {
  const HWND hwnd = GetSafeHwnd();
  if (counts == nullptr || hwnd == nullptr || hwnd == countsWindow) return;
  if (countsWindow != nullptr) platform::WithdrawCounters(countsWindow, receiving::kCounterGroup);
  platform::PublishCounters(hwnd, receiving::kCounterGroup, counts);
  countsWindow = hwnd;
}

void CVelmoraCtrl::OnDestroy() {
  // The timer goes with the window; its context is given back first, so a window that is
  // gone is never drawn into.
  display::ReleaseDrawTarget(*this);
  COleControl::OnDestroy();
}
