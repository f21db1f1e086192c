// The capture connection of a control: the hidden capture window with its driver, the
// capture settings and format, the preview target and the seeding of the frame values, on
// the process-wide state it is handed; and the probe that only tests whether driver 0 opens.
// All on the window thread.
#pragma once

#include "platform/win/types.h"
#include "state/capture_connection.h"
#include "state/ini_keys.h"
#include "state/process_state.h"

namespace capture {

using state::kIniFile;
using state::kIniKeyUseRGB16;
using state::kIniSection;

enum class ConnectStatus {
  kConnected,      // driver open, format set, frame values seeded
  kDriverFailed,   // no capture window or no driver: the control records ErrorId 1
  kFormatRefused,  // the driver refused the video-in format: no ErrorId
};

struct ConnectResult {
  ConnectStatus status = ConnectStatus::kDriverFailed;
  HWND hCaptureWnd = nullptr;     // the connected capture window; null unless kConnected
  state::CapturePicture picture;  // the format it was connected with
};

// The work of InitCapture after its guard, for the connection of the control whose window
// is self: the preview target (self's DC and client area), the INI settings (16-bit capture;
// the loss settings, read afresh at every connection), the capture
// window, the driver, the capture settings and format, and the seeding of the frame values.
// On kDriverFailed the connect-failure box has been shown (owned by self), on
// kFormatRefused the format-failure box (no owner); both leave no window and no DC behind.
// The connection only identifies the caller; it is not written.
[[nodiscard]] ConnectResult ConnectCapture(state::ProcessVideoState& state,
                                           const state::CaptureConnection& connection, HWND self,
                                           short deviceType);

// Disconnects the driver of connection.m_hCaptureWnd, releases the device context that this
// connection took for the preview (no longer the preview target afterwards) and destroys the
// capture window. The caller then forgets the window.
void DisconnectCapture(state::ProcessVideoState& state, const state::CaptureConnection& connection);

// HaveVideoCapture: TRUE when driver 0 opens in a visible child capture window over self;
// changes no state.
BOOL ProbeCapture(HWND self);

// Seeds the runtime's generator with seed and draws five numbers into the process-wide
// frame values: the sequence number (the first, cut to 16 bits), the timestamp (the low 16
// bits of the second above those of the third) and the source id (fourth above fifth).
// Connecting seeds it with the time in seconds.
void SeedFrameValues(state::ProcessVideoState& state, unsigned seed);

// Device contexts that controls hold for the preview, for leak checks.
size_t HeldPreviewDcCount();

}  // namespace capture
