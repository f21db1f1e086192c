// BSTR: the automation string. A length-prefixed, zero-terminated UTF-16 buffer whose
// pointer points at the first character; the 32-bit byte length sits just before it, so
// a BSTR may hold embedded zeros. A null BSTR is the empty string.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "platform/com/com_types.h"

using BSTR = OLECHAR*;

// Copies a zero-terminated string (SysAllocString of oleaut32); null in, null out.
BSTR SysAllocString(const OLECHAR* psz);
// Allocates len characters, copied from pch when it is not null, else zeroed
// (SysAllocStringLen). Null when memory or the length limit runs out.
BSTR SysAllocStringLen(const OLECHAR* pch, UINT len);
// Allocates len bytes copied from psz when not null, else zeroed (SysAllocStringByteLen).
BSTR SysAllocStringByteLen(LPCSTR psz, UINT len);
// Frees a BSTR; null is ignored (SysFreeString).
void SysFreeString(BSTR bstr);
// Length in characters, embedded zeros included; 0 for null (SysStringLen).
UINT SysStringLen(BSTR bstr);
// Length in bytes (SysStringByteLen).
UINT SysStringByteLen(BSTR bstr);

namespace platform {

struct BstrDeleter {
  void operator()(OLECHAR* b) const { SysFreeString(b); }
};
using UniqueBstr = std::unique_ptr<OLECHAR, BstrDeleter>;

// The characters of a BSTR, embedded zeros included; empty for null.
inline std::u16string_view BstrView(BSTR b) {
  return {b, b ? SysStringLen(b) : 0u};
}

// A new BSTR holding the UTF-16 form of ANSI (GB2312) text; null when memory runs out.
BSTR BstrFromAnsi(std::string_view ansi);
// A new BSTR holding UTF-16 text; null when memory runs out.
BSTR BstrFromU16(std::u16string_view text);
// The ANSI (GB2312) form of every character of the BSTR; "?" for what does not convert.
std::string AnsiFromBstr(BSTR b);

}  // namespace platform
