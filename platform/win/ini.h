// Private-profile (INI) reading with a parser of our own: section and key names are
// case-insensitive, blanks trimmed, ';' starts a comment, the value's leading integer
// counts ("1abc" is 1, "abc" is 0), and a missing file, section or key gives the default.
#pragma once

#include <string>

#include "platform/win/types.h"

UINT GetPrivateProfileIntA(LPCSTR section, LPCSTR key, INT defaultValue, LPCSTR fileName);

namespace platform {

// Where a file name without a directory is looked up: $WINDIR if set, else
// $XDG_CONFIG_HOME, else ~/.config.
std::string WindowsDirectory();

}  // namespace platform
