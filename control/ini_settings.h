// The control's INI file and the keys it reads, as a host names them to give a setting of
// its own in their place (platform::OverrideProfileInt): part of the control's outside, as
// its COM identity is.
#pragma once

#include "state/ini_keys.h"
#include "state/repair_settings.h"

namespace control {

using state::kIniFile;
using state::kIniKeyKeyFrameRequests;
using state::kIniKeyRepairOverhead;
using state::kIniKeyUseRGB16;
using state::kIniSection;

}  // namespace control
