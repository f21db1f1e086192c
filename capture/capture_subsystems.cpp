#include "capture/capture_subsystems.h"

#include "capture/capture_connection.h"
#include "capture/sending.h"

namespace capture {

control::CaptureConnect CaptureSubsystems::ConnectCapture(CVelmoraCtrl& ctrl, short deviceType) {
  return capture::ConnectCapture(ctrl, deviceType);
}

void CaptureSubsystems::DisconnectCapture(CVelmoraCtrl& ctrl) {
  capture::DisconnectCapture(ctrl);
}

BOOL CaptureSubsystems::ProbeCapture(CVelmoraCtrl& ctrl) {
  return capture::ProbeCapture(ctrl);
}

BOOL CaptureSubsystems::StartSending(CVelmoraCtrl& ctrl) {
  return capture::StartSending(ctrl);
}

void CaptureSubsystems::FinishSending(CVelmoraCtrl& ctrl) {
  capture::FinishSending(ctrl);
}

void InstallCaptureSubsystems() {
  // Built once over whatever was in use; lives as long as the process.
  static CaptureSubsystems* installed = [] {
    auto* set = new CaptureSubsystems(control::ActiveSubsystems());
    control::SetSubsystems(set);
    return set;
  }();
  (void)installed;
}

}  // namespace capture
