// The capture connection of a control: the hidden capture window with its driver, the
// capture settings and format, the preview target and the seeding of the frame values;
// and the probe that only tests whether driver 0 opens. All on the window thread.
#pragma once

#include "control/subsystems.h"
#include "platform/win/types.h"

class CVelmoraCtrl;

namespace capture {

// The INI file, section and key that choose 16-bit capture; found in the Windows directory.
inline constexpr const char* kIniFile = "Tessovar.ini";
inline constexpr const char* kIniSection = "Tessovar";
inline constexpr const char* kIniKeyUseRGB16 = "UseRGB16";

// The work of InitCapture after its guard. On kDriverFailed the connect-failure box has
// been shown (owned by the control's window), on kFormatRefused the format-failure box (no
// owner); both leave m_hCaptureWnd null and no device context taken.
control::CaptureConnect ConnectCapture(CVelmoraCtrl& ctrl, short deviceType);

// Disconnects the driver, releases the device context this control took for the preview
// (no longer the preview target afterwards), destroys the capture window, nulls
// m_hCaptureWnd.
void DisconnectCapture(CVelmoraCtrl& ctrl);

// HaveVideoCapture: TRUE when driver 0 opens in a visible child capture window over the
// control; records nothing and changes no state.
BOOL ProbeCapture(CVelmoraCtrl& ctrl);

// Seeds the generator with the time in seconds and draws the sequence number, timestamp
// and source id, in that order, into the process-wide frame values.
void SeedFrameValues();

// Device contexts that controls hold for the preview, for leak checks.
size_t HeldPreviewDcCount();

}  // namespace capture
