// The capture's pixel format, from the host's side. The control reads one INI key when it
// connects its capture (InitCapture): UseRGB16 in section [Tessovar] of Tessovar.ini, in
// the platform's Windows directory ($WINDIR, else $XDG_CONFIG_HOME, else ~/.config). 1
// asks for 16-bit RGB555 pictures at 25 a second; anything else gives 24-bit pictures at
// 10 a second. --rgb16 sets it for one run without touching the user's file.
#pragma once

namespace host {

// The frame rates the control asks of the capture for each format.
inline constexpr long kCaptureFps24 = 10;
inline constexpr long kCaptureFps16 = 25;

// Whether the control's capture would be 16-bit now (UseRGB16 is 1 where it looks).
bool CaptureIsRgb16();

// From now on the control reads UseRGB16 as 1, whatever the user's file holds; its other
// keys are still read from that file.
void CaptureRgb16ForThisRun();

}  // namespace host
