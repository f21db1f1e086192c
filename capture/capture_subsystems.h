// The capture connection and the sender behind the control's seams: a Subsystems set that
// does the capture and sending work itself and hands receiving and display on to the set
// it was laid over.
#pragma once

#include "control/subsystems.h"

namespace capture {

class CaptureSubsystems final : public control::Subsystems {
 public:
  // rest serves receiving and display; it must outlive this set.
  explicit CaptureSubsystems(control::Subsystems& rest) : rest_(rest) {}

  control::CaptureConnect ConnectCapture(CVelmoraCtrl& ctrl, short deviceType) override;
  void DisconnectCapture(CVelmoraCtrl& ctrl) override;
  BOOL ProbeCapture(CVelmoraCtrl& ctrl) override;
  BOOL StartSending(CVelmoraCtrl& ctrl) override;
  void FinishSending(CVelmoraCtrl& ctrl) override;

  void TakeDrawTarget(CVelmoraCtrl& ctrl) override { rest_.TakeDrawTarget(ctrl); }
  BOOL StartReceiving(CVelmoraCtrl& ctrl) override { return rest_.StartReceiving(ctrl); }
  void StopReceiving(CVelmoraCtrl& ctrl) override { rest_.StopReceiving(ctrl); }
  void ReceiveTick(CVelmoraCtrl& ctrl) override { rest_.ReceiveTick(ctrl); }
  void Paint(CVelmoraCtrl& ctrl, HDC hdc, const RECT& bounds) override {
    rest_.Paint(ctrl, hdc, bounds);
  }
  void RunFullScreen(CVelmoraCtrl& ctrl) override { rest_.RunFullScreen(ctrl); }

 private:
  control::Subsystems& rest_;
};

// Lays the capture subsystems over the set in use now, once per process; later calls do
// nothing. Call on the window thread before any control connects capture.
void InstallCaptureSubsystems();

}  // namespace capture
