// The dialog that asks the person whether a page may use the camera or the network: the
// question and two buttons, Allow and Block. Block is the default button and Escape
// blocks, so only a deliberate Allow lets the page go on. Runs modally on the page's
// thread.
#pragma once

#include <string>

#include "platform/win/types.h"

namespace host::html {

inline constexpr int kAllowButton = 101;
inline constexpr int kBlockButton = 2;  // IDCANCEL
inline constexpr int kQuestionText = 100;
inline constexpr char kPermissionCaption[] = "Velmora page: allow?";

// True when the person pressed Allow. owner may be null.
bool AskPermission(HWND owner, const std::string& utf8Question);

}  // namespace host::html
