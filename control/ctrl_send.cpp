// SendVideo's guard and the sending flag; the sending itself is the sending flow's.
#include "control/error_ids.h"
#include "control/velmora_ctrl.h"
#include "platform/observe/window_counters.h"
#include "sending/send_counts.h"
#include "sending/sending.h"

BOOL CVelmoraCtrl::SendVideo() {
  // Without the codec library there is no encoder to send with.
  if (!m_bCodecReady) return FALSE;
  if (!m_bCaptureConnected) return Refuse(control::kErrorNotConnected);
  state::ProcessVideoState& state = state::VideoState();
  // Sending already, started by this instance or another one.
  if (state.bSending.load()) return TRUE;
  const sending::SendStart start =
      sending::StartSending(state, m_hCaptureWnd, picture, m_szSendLocalIP, m_usSendLocalPort);
  if (start.openedSendSocket) m_bOwnsSendSocket = 1;
  if (!start.started) return FALSE;
  PublishSendCounts();
  // Set last: the pipeline takes frames only once everything it uses is in place.
  state.bSending.store(1, std::memory_order_release);
  return TRUE;
}

BOOL CVelmoraCtrl::StopSend() {
  state::ProcessVideoState& state = state::VideoState();
  if (!state.bSending.load()) return Refuse(control::kErrorNotSending);
  // Cleared first of all, so the pipeline ignores every further frame.
  state.bSending.store(0, std::memory_order_release);
  sending::FinishSending(state, m_hCaptureWnd);
  return TRUE;
}

void CVelmoraCtrl::PublishSendCounts() {
  const HWND hwnd = GetSafeHwnd();
  const auto& counts = state::VideoState().sendSession.counts;
  if (counts == nullptr || hwnd == nullptr) return;
  if (sendCountsWindow != nullptr && sendCountsWindow != hwnd) {
    platform::WithdrawCounters(sendCountsWindow, platform::kSendCounterGroup);
  }
  platform::PublishCounters(hwnd, platform::kSendCounterGroup, counts);
  sendCountsWindow = hwnd;
}
