// The capture connection's guards and flags; the driver work is capture/'s.
#include "capture/capture_connection.h"
#include "control/error_ids.h"
#include "control/velmora_ctrl.h"

BOOL CVelmoraCtrl::InitCapture(short DeviceType) {
  // A second call records ErrorId 2 and leaves the existing connection as it is.
  if (m_bCaptureConnected) return Refuse(control::kErrorAlreadyConnected);
  const capture::ConnectResult connected =
      capture::ConnectCapture(state::VideoState(), *this, GetSafeHwnd(), DeviceType);
  switch (connected.status) {
    case capture::ConnectStatus::kConnected:
      m_hCaptureWnd = connected.hCaptureWnd;
      // SendVideo later passes this picture to StartSending together with m_hCaptureWnd, so both
      // are taken from the same connect result.
      picture = connected.picture;
      m_bCaptureConnected = 1;
      return TRUE;
    case capture::ConnectStatus::kDriverFailed:
      return Refuse(control::kErrorDriverConnectFailed);
    case capture::ConnectStatus::kFormatRefused:
      // The box has been shown; the ErrorId recorded before stays.
      return FALSE;
  }
  return FALSE;
}

// Leaves m_bCaptureConnected set; CloseCapture and the destructor clear it afterwards.
void CVelmoraCtrl::DisconnectCapture() {
  if (m_hCaptureWnd == nullptr) return;
  capture::DisconnectCapture(state::VideoState(), *this);
  m_hCaptureWnd = nullptr;
}

BOOL CVelmoraCtrl::CloseCapture() {
  if (!m_bCaptureConnected) return Refuse(control::kErrorNotConnected);
  // Must precede the disconnect: StopSend hands m_hCaptureWnd to FinishSending, and
  // DisconnectCapture sets it to null.
  if (state::VideoState().bSending.load()) StopSend();
  DisconnectCapture();
  m_bCaptureConnected = 0;
  return TRUE;
}

// A FALSE here records no ErrorId, unlike a failed InitCapture.
BOOL CVelmoraCtrl::HaveVideoCapture() {
  return capture::ProbeCapture(GetSafeHwnd());
}
