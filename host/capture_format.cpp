/*
 * Tells from the INI key whether the capture would be 16-bit, and overrides that key so that later
 * reads give 1.
 */
#include "host/capture_format.h"

#include "control/ini_settings.h"
#include "platform/win/ini.h"

namespace host {

bool CaptureIsRgb16() {
  return GetPrivateProfileIntA(control::kIniSection, control::kIniKeyUseRGB16, 0,
                               control::kIniFile) == 1;
}

void CaptureRgb16ForThisRun() {
  platform::OverrideProfileInt(control::kIniFile, control::kIniSection, control::kIniKeyUseRGB16,
                               1);
}

}  // namespace host
