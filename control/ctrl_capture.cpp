// The capture connection's guards and flags; the driver work is the capture subsystem's.
#include "control/process_state.h"
#include "control/subsystems.h"
#include "control/velmora_ctrl.h"

BOOL CVelmoraCtrl::InitCapture(short DeviceType) {
  if (m_bCaptureConnected) return Refuse(2);
  switch (control::ActiveSubsystems().ConnectCapture(*this, DeviceType)) {
    case control::CaptureConnect::kConnected:
      m_bCaptureConnected = 1;
      return TRUE;
    case control::CaptureConnect::kDriverFailed:
      return Refuse(1);
    case control::CaptureConnect::kFormatRefused:
      // The box has been shown; the ErrorId recorded before stays.
      return FALSE;
  }
  return FALSE;
}

BOOL CVelmoraCtrl::CloseCapture() {
  if (!m_bCaptureConnected) return Refuse(4);
  if (control::VideoState().bSending.load()) StopSend();
  if (m_hCaptureWnd != nullptr) control::ActiveSubsystems().DisconnectCapture(*this);
  m_bCaptureConnected = 0;
  return TRUE;
}

BOOL CVelmoraCtrl::HaveVideoCapture() {
  return control::ActiveSubsystems().ProbeCapture(*this);
}
