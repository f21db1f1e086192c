// The COM identity of the control, its one home: its type library and that library's
// version, its two dispatch interfaces, its class and ProgID, and what it answers about
// itself. The control answers with them, the module registers them and describes them in
// its type library, and a host activates the control by them.
#pragma once

#include <array>
#include <cstddef>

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

inline constexpr char kProgId[] = "VELMORA.VelmoraCtrl.1";
// The same ProgID as automation text, for CLSIDFromProgID (ASCII, so widened as it is).
inline constexpr std::array<char16_t, sizeof kProgId> kProgIdW = [] {
  std::array<char16_t, sizeof kProgId> wide{};
  for (std::size_t i = 0; i < wide.size(); ++i) wide[i] = static_cast<char16_t>(kProgId[i]);
  return wide;
}();

// The type library's version.
inline constexpr WORD kTypeLibMajor = 3;
inline constexpr WORD kTypeLibMinor = 0;

// OLEMISC_RECOMPOSEONRESIZE | CANTLINKINSIDE | INSIDEOUT | ACTIVATEWHENVISIBLE |
// SETCLIENTSITEFIRST.
inline constexpr DWORD kMiscStatus = 0x00020191;

}  // namespace control
