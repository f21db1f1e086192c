// The module's COM identity: type library, interfaces, class, ProgID, categories, and
// what the control answers about its type.
#pragma once

#include "platform/com/guid.h"

namespace module {

inline constexpr GUID kLibId = platform::GuidFromLiteral("{29BE7F83-537F-11D5-BFFE-0050BA695F43}");
inline constexpr IID kIidDVelmora =
    platform::GuidFromLiteral("{29BE7F84-537F-11D5-BFFE-0050BA695F43}");
inline constexpr IID kIidDVelmoraEvents =
    platform::GuidFromLiteral("{29BE7F85-537F-11D5-BFFE-0050BA695F43}");
inline constexpr CLSID kClsidVelmora =
    platform::GuidFromLiteral("{29BE7F86-537F-11D5-BFFE-0050BA695F43}");
inline constexpr char kProgId[] = "VELMORA.VelmoraCtrl.1";

inline constexpr WORD kVersionMajor = 3;
inline constexpr WORD kVersionMinor = 0;
inline constexpr LCID kLibLocale = 0x0409;

// OLEMISC_SETCLIENTSITEFIRST | ACTIVATEWHENVISIBLE | INSIDEOUT | CANTLINKINSIDE |
// RECOMPOSEONRESIZE.
inline constexpr DWORD kMiscStatus = 0x00020191;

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
