// The COM identity of the control: its type library, its two dispatch interfaces, its
// class and what it answers about itself. The module registers them; the control answers
// with them.
#pragma once

#include "platform/com/guid.h"

namespace control {

inline constexpr GUID LIBID_VELMORALib =
    platform::GuidFromLiteral("{29BE7F83-537F-11D5-BFFE-0050BA695F43}");
inline constexpr IID IID_DVelmora =
    platform::GuidFromLiteral("{29BE7F84-537F-11D5-BFFE-0050BA695F43}");
inline constexpr IID IID_DVelmoraEvents =
    platform::GuidFromLiteral("{29BE7F85-537F-11D5-BFFE-0050BA695F43}");
inline constexpr CLSID CLSID_Velmora =
    platform::GuidFromLiteral("{29BE7F86-537F-11D5-BFFE-0050BA695F43}");

inline constexpr const char* kProgId = "VELMORA.VelmoraCtrl.1";
inline constexpr WORD kTypeLibMajor = 3;
inline constexpr WORD kTypeLibMinor = 0;

// OLEMISC_RECOMPOSEONRESIZE | CANTLINKINSIDE | INSIDEOUT | ACTIVATEWHENVISIBLE |
// SETCLIENTSITEFIRST.
inline constexpr DWORD kMiscStatus = 0x00020191;

}  // namespace control
