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

namespace {

// The installed set with the one it was laid over. A static object rather than a heap one:
// VELMORA.OCX can be unloaded, and the set must go with it, giving the seam back.
struct InstalledSet {
  control::Subsystems* previous;
  CaptureSubsystems set;
  InstalledSet() : previous(nullptr), set(control::ActiveSubsystems()) {
    previous = control::SetSubsystems(&set);
  }
  ~InstalledSet() { control::SetSubsystems(previous); }
};

}  // namespace

void InstallCaptureSubsystems() {
  static InstalledSet installed;
  (void)installed;
}

}  // namespace capture
