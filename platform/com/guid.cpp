/*
 * Turns GUIDs into brace text and back under ole32's function names. GuidToString does the
 * formatting, and the UTF-16 forms widen its ASCII result one character at a time. Parsing is left
 * to platform::ParseGuid; the two string readers add null handling and their own error code, and
 * leave an all-zero GUID behind on malformed text.
 */
#include "platform/com/guid.h"

#include <cstdio>

namespace platform {

std::string GuidToString(REFGUID g) {
  // Two braces, four dashes and 32 hex digits make 38 characters; the 39th is the terminator.
  char text[39];
  std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                static_cast<unsigned>(g.Data1), g.Data2, g.Data3, g.Data4[0], g.Data4[1],
                g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
  return std::string(text, 38);
}

std::u16string GuidToU16String(REFGUID guid) {
  const std::string narrow = GuidToString(guid);
  return std::u16string(narrow.begin(), narrow.end());
}

}  // namespace platform

namespace {

size_t OleStrLen(LPCOLESTR s) {
  size_t n = 0;
  // Longer than any GUID text is enough to know it is malformed.
  while (s[n] != 0 && n < 64) ++n;
  return n;
}

}  // namespace

int StringFromGUID2(REFGUID rguid, LPOLESTR lpsz, int cchMax) {
  if (lpsz == nullptr || cchMax < 39) return 0;
  const std::u16string text = platform::GuidToU16String(rguid);
  for (size_t i = 0; i < text.size(); ++i) lpsz[i] = text[i];
  lpsz[text.size()] = 0;
  return 39;
}

HRESULT CLSIDFromString(LPCOLESTR lpsz, LPCLSID pclsid) {
  if (pclsid == nullptr) return E_INVALIDARG;
  if (lpsz == nullptr) {
    *pclsid = CLSID_NULL;
    return S_OK;
  }
  // The capped length loses nothing: ParseGuid accepts exactly 38 characters, so text cut at 64 is
  // still rejected.
  const auto g = platform::ParseGuid(std::u16string_view(lpsz, OleStrLen(lpsz)));
  if (!g) {
    *pclsid = CLSID_NULL;
    return CO_E_CLASSSTRING;
  }
  *pclsid = *g;
  return S_OK;
}

HRESULT IIDFromString(LPCOLESTR lpsz, LPIID lpiid) {
  if (lpiid == nullptr) return E_INVALIDARG;
  if (lpsz == nullptr) {
    *lpiid = IID_NULL;
    return S_OK;
  }
  const auto g = platform::ParseGuid(std::u16string_view(lpsz, OleStrLen(lpsz)));
  if (!g) {
    *lpiid = IID_NULL;
    return CO_E_IIDSTRING;
  }
  *lpiid = *g;
  return S_OK;
}
