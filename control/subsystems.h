// The seams between the control and the subsystems that do the heavy work: the capture
// connection, the sender, the receiver and the display. The control keeps its own state
// (guards, ErrorIds, flags, the receive timer, the rectangles) and asks the installed
// Subsystems for the rest. The process has one installed set; tests install their own to
// stand in for a camera or a network, and the subsystems' own code replaces the defaults.
#pragma once

#include "platform/win/types.h"

class CVelmoraCtrl;

namespace control {

enum class CaptureConnect {
  kConnected,      // driver open, format set, frame values seeded
  kDriverFailed,   // no capture window or no driver: the control records ErrorId 1
  kFormatRefused,  // the driver refused the video-in format: no ErrorId
};

class Subsystems {
 public:
  virtual ~Subsystems() = default;

  // Capture connection. ConnectCapture does the work of InitCapture after its guard:
  // preview target, INI setting, capture window, driver, settings, format and the seeding
  // of the frame values, with its boxes. It leaves m_hCaptureWnd null unless connected.
  virtual CaptureConnect ConnectCapture(CVelmoraCtrl& ctrl, short deviceType) = 0;
  // Disconnects the driver, releases the preview DC, destroys the capture window and
  // clears m_hCaptureWnd. Called only while m_hCaptureWnd is set.
  virtual void DisconnectCapture(CVelmoraCtrl& ctrl) = 0;
  // HaveVideoCapture: whether driver 0 can be opened; changes no state.
  virtual BOOL ProbeCapture(CVelmoraCtrl& ctrl) = 0;

  // Sending. StartSending obtains the buffers, the socket and the encoder and starts the
  // pipeline on ctrl's capture window; the control sets bSending once it returns TRUE.
  virtual BOOL StartSending(CVelmoraCtrl& ctrl) = 0;
  // Runs after the control has cleared bSending: stops capture, removes the pipeline,
  // destroys the encoder and releases the send buffers.
  virtual void FinishSending(CVelmoraCtrl& ctrl) = 0;

  // Receiving. TakeDrawTarget is RecvVideo's first step (device context and client
  // rectangle into m_hDrawDC and m_rcDraw), made before its guard.
  virtual void TakeDrawTarget(CVelmoraCtrl& ctrl) = 0;
  // Opens or drains the sockets, opens the drawing handle and creates the decoder. FALSE
  // when the decoder cannot be created; the control then stays idle.
  virtual BOOL StartReceiving(CVelmoraCtrl& ctrl) = 0;
  // Called with the timer stopped: closes the multicast socket, the drawing handle and the
  // decoder, and repaints the idle picture.
  virtual void StopReceiving(CVelmoraCtrl& ctrl) = 0;
  // One tick of the receive timer while receiving: keepalive, poll, reassemble, decode,
  // draw.
  virtual void ReceiveTick(CVelmoraCtrl& ctrl) = 0;

  // Display. Paint draws the idle picture; RunFullScreen runs the full-screen view
  // modally and returns when it has ended, with m_pFullScreenDlg null and m_bFullScreen 0.
  virtual void Paint(CVelmoraCtrl& ctrl, HDC hdc, const RECT& bounds) = 0;
  virtual void RunFullScreen(CVelmoraCtrl& ctrl) = 0;
};

// The set in use: the installed one, else the default.
Subsystems& ActiveSubsystems();
// Installs a set for the process (nullptr restores the default); returns the previous
// one installed, nullptr for the default. The caller keeps ownership.
Subsystems* SetSubsystems(Subsystems* subsystems);

}  // namespace control
