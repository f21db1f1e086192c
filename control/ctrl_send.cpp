// SendVideo's guard and the sending flag; the sending itself is the sender's.
#include "control/process_state.h"
#include "control/subsystems.h"
#include "control/velmora_ctrl.h"

BOOL CVelmoraCtrl::SendVideo() {
  // Without the codec library there is no encoder to send with.
  if (!m_bCodecReady) return FALSE;
  if (!m_bCaptureConnected) return Refuse(4);
  control::ProcessVideoState& state = control::VideoState();
  // Sending already, started by this instance or another one.
  if (state.bSending.load()) return TRUE;
  if (!control::ActiveSubsystems().StartSending(*this)) return FALSE;
  // Set last: the pipeline takes frames only once everything it uses is in place.
  state.bSending.store(1, std::memory_order_release);
  return TRUE;
}

BOOL CVelmoraCtrl::StopSend() {
  control::ProcessVideoState& state = control::VideoState();
  if (!state.bSending.load()) return Refuse(8);
  // Cleared first of all, so the pipeline ignores every further frame.
  state.bSending.store(0, std::memory_order_release);
  control::ActiveSubsystems().FinishSending(*this);
  return TRUE;
}
