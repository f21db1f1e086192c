// GUIDs (class, interface and library identifiers) and their brace text form
// "{29BE7F83-537F-11D5-BFFE-0050BA695F43}".
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/com/com_types.h"
#include "platform/com/hresult.h"

struct GUID {
  DWORD Data1;
  WORD Data2;
  WORD Data3;
  BYTE Data4[8];

  friend constexpr bool operator==(const GUID&, const GUID&) = default;
};
using IID = GUID;
using CLSID = GUID;
using LPGUID = GUID*;
using LPCLSID = CLSID*;
using LPIID = IID*;
using REFGUID = const GUID&;
using REFIID = const IID&;
using REFCLSID = const CLSID&;

inline bool IsEqualGUID(REFGUID a, REFGUID b) {
  return a == b;
}
inline bool IsEqualIID(REFIID a, REFIID b) {
  return a == b;
}
inline bool IsEqualCLSID(REFCLSID a, REFCLSID b) {
  return a == b;
}

namespace platform {

namespace detail {
constexpr int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
template <typename Char>
constexpr std::optional<GUID> ParseGuidText(std::basic_string_view<Char> text) {
  // {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}: 38 characters, dashes at fixed places.
  if (text.size() != 38 || text.front() != '{' || text.back() != '}') return std::nullopt;
  uint8_t bytes[16] = {};
  size_t pos = 1;
  for (int i = 0; i < 16; ++i) {
    if (pos == 9 || pos == 14 || pos == 19 || pos == 24) {
      if (text[pos] != '-') return std::nullopt;
      ++pos;
    }
    const auto hi = text[pos], lo = text[pos + 1];
    if (hi > 0x7F || lo > 0x7F) return std::nullopt;
    const int h = HexDigit(static_cast<char>(hi)), l = HexDigit(static_cast<char>(lo));
    if (h < 0 || l < 0) return std::nullopt;
    bytes[i] = static_cast<uint8_t>(h * 16 + l);
    pos += 2;
  }
  if (pos != 37) return std::nullopt;
  GUID g{};
  g.Data1 = (DWORD{bytes[0]} << 24) | (DWORD{bytes[1]} << 16) | (DWORD{bytes[2]} << 8) | bytes[3];
  g.Data2 = static_cast<WORD>((bytes[4] << 8) | bytes[5]);
  g.Data3 = static_cast<WORD>((bytes[6] << 8) | bytes[7]);
  for (int i = 0; i < 8; ++i) g.Data4[i] = bytes[8 + i];
  return g;
}
void GuidLiteralIsMalformed();  // never defined: a malformed literal fails to compile
}  // namespace detail

// Parses the brace form (hex digits of either case); anything else is nullopt.
constexpr std::optional<GUID> ParseGuid(std::string_view text) {
  return detail::ParseGuidText(text);
}
constexpr std::optional<GUID> ParseGuid(std::u16string_view text) {
  return detail::ParseGuidText(text);
}

// A GUID constant from its brace text, checked at compile time.
consteval GUID GuidFromLiteral(const char* text) {
  const auto g = ParseGuid(std::string_view(text));
  if (!g) detail::GuidLiteralIsMalformed();
  return *g;
}

// The brace form with upper-case hex digits, as the registry stores it.
std::string GuidToString(REFGUID guid);
std::u16string GuidToU16String(REFGUID guid);

}  // namespace platform

inline constexpr GUID GUID_NULL{};
inline constexpr IID IID_NULL{};
inline constexpr CLSID CLSID_NULL{};

// Writes the brace form and its terminator into lpsz (StringFromGUID2 of ole32).
// Returns the characters written including the terminator (39), or 0 when cchMax is too
// small or lpsz is null.
int StringFromGUID2(REFGUID rguid, LPOLESTR lpsz, int cchMax);
// Parses the brace form (CLSIDFromString of ole32, without its ProgID lookup).
// A null string gives CLSID_NULL; malformed text gives CO_E_CLASSSTRING.
HRESULT CLSIDFromString(LPCOLESTR lpsz, LPCLSID pclsid);
// Parses the brace form (IIDFromString of ole32); malformed text gives CO_E_IIDSTRING.
HRESULT IIDFromString(LPCOLESTR lpsz, LPIID lpiid);

template <>
struct std::hash<GUID> {
  size_t operator()(const GUID& g) const noexcept {
    uint64_t a = (uint64_t{g.Data1} << 32) | (uint64_t{g.Data2} << 16) | g.Data3;
    uint64_t b = 0;
    for (int i = 0; i < 8; ++i) b = (b << 8) | g.Data4[i];
    return std::hash<uint64_t>{}(a ^ (b * 0x9E3779B97F4A7C15ull));
  }
};
