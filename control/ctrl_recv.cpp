// Receiving's guards, flag and timer; sockets, decoding and drawing are the receiver's.
#include "control/subsystems.h"
#include "control/velmora_ctrl.h"

BOOL CVelmoraCtrl::RecvVideo() {
  // Without the codec library there is no decoder, and no buffers to receive into.
  if (!m_bCodecReady) return FALSE;
  control::Subsystems& subsystems = control::ActiveSubsystems();
  // Taken on every call, before the guard.
  subsystems.TakeDrawTarget(*this);
  if (m_bReceiving) return Refuse(9);
  if (!subsystems.StartReceiving(*this)) return FALSE;
  m_bReceiving = 1;
  SetTimer(kRecvTimerId, kRecvTimerMs);
  return TRUE;
}

BOOL CVelmoraCtrl::StopRecv() {
  if (!m_bReceiving) return Refuse(10);
  KillTimer(kRecvTimerId);
  control::ActiveSubsystems().StopReceiving(*this);
  m_bReceiving = 0;
  return TRUE;
}

void CVelmoraCtrl::OnTimer(UINT_PTR id) {
  // Stopped while a tick runs, restarted after it: ticks never pile up, and the next one
  // comes a full period after this one ended.
  KillTimer(kRecvTimerId);
  if (m_bReceiving) control::ActiveSubsystems().ReceiveTick(*this);
  COleControl::OnTimer(id);
  // Only a receiving control keeps its timer: a tick that was already due when StopRecv
  // ran must not start it again.
  if (m_bReceiving) SetTimer(kRecvTimerId, kRecvTimerMs);
}
