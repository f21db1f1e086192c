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

// From now on GetPrivateProfileIntA answers value for this file, section and key (names
// compared without case, the file by the name it is asked with), whatever the file holds:
// a host's command-line setting in place of the user's INI file. Any thread.
void OverrideProfileInt(const std::string& fileName, const std::string& section,
                        const std::string& key, int value);
// Withdraws every override.
void ClearProfileOverrides();

}  // namespace platform
