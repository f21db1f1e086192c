// What of the module's identity is its own: the type library's locale, the resource ids
// and language, and the component categories it registers the control in. The control's
// COM identity (class, ProgID, interfaces, type library and its version, misc status) is
// control/velmora_ids.h, included here for the module's files.
#pragma once

#include "control/velmora_ids.h"
#include "platform/com/guid.h"

namespace module {

inline constexpr LCID kLibLocale = 0x0409;

// Resource ids.
inline constexpr UINT kIdsTypeName = 1;  // string: the user type name
inline constexpr UINT kIdbToolbox = 1;   // bitmap: the toolbox image
inline constexpr UINT kIdiIcon = 1;      // icon group
inline constexpr WORD kResourceLanguage = 0x0804;

// Safe for scripting, safe for initialising from persistent data.
inline constexpr GUID kCatidSafeForScripting =
    platform::GuidFromLiteral("{7DD95801-9882-11CF-9FA9-00AA006C42C4}");
inline constexpr GUID kCatidSafeForInitializing =
    platform::GuidFromLiteral("{7DD95802-9882-11CF-9FA9-00AA006C42C4}");
inline constexpr char16_t kSafeForScriptingText[] = u"Controls that are safely scriptable";
inline constexpr char16_t kSafeForInitializingText[] =
    u"Controls safely initializable from persistent data";

}  // namespace module
