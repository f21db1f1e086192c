// Result codes of COM, OLE and automation calls, with the values Windows gives them.
#pragma once

#include "platform/win/types.h"

using SCODE = LONG;

// Tests the sign, not equality with S_OK, so S_FALSE (1) and OLEOBJ_S_INVALIDVERB (0x00040181)
// count as success too.
inline constexpr bool SUCCEEDED(HRESULT hr) {
  return hr >= 0;
}
// The top bit marks failure and makes the signed value negative: 0x80004005 fails, 0x00040181 does
// not.
inline constexpr bool FAILED(HRESULT hr) {
  return hr < 0;
}

namespace platform {
// Codes such as 0x80004001 exceed the positive range of a signed 32-bit integer, so the bits are
// taken unsigned and cast here once, rather than narrowed in each constant.
inline constexpr HRESULT MakeHresult(uint32_t bits) {
  return static_cast<HRESULT>(bits);
}
}  // namespace platform

inline constexpr HRESULT S_OK = 0;
// Passes SUCCEEDED, so a caller that must tell it from S_OK has to compare for it explicitly.
inline constexpr HRESULT S_FALSE = 1;

inline constexpr HRESULT E_NOTIMPL = platform::MakeHresult(0x80004001u);
// ComObject::QueryInterface returns this with the out pointer already set to null.
inline constexpr HRESULT E_NOINTERFACE = platform::MakeHresult(0x80004002u);
inline constexpr HRESULT E_POINTER = platform::MakeHresult(0x80004003u);
inline constexpr HRESULT E_ABORT = platform::MakeHresult(0x80004004u);
inline constexpr HRESULT E_FAIL = platform::MakeHresult(0x80004005u);
inline constexpr HRESULT E_UNEXPECTED = platform::MakeHresult(0x8000FFFFu);
// Codes starting 0x8007 wrap a Win32 error in the low 16 bits: here 5, which is
// ERROR_ACCESS_DENIED.
inline constexpr HRESULT E_ACCESSDENIED = platform::MakeHresult(0x80070005u);
inline constexpr HRESULT E_HANDLE = platform::MakeHresult(0x80070006u);
inline constexpr HRESULT E_OUTOFMEMORY = platform::MakeHresult(0x8007000Eu);
// Low word 0x57 is 87, ERROR_INVALID_PARAMETER. IPropertyBag::Read also returns this for a name
// that is not in the bag, so there it need not mean a bad call.
inline constexpr HRESULT E_INVALIDARG = platform::MakeHresult(0x80070057u);

// OLE objects.
inline constexpr HRESULT OLE_E_NOTRUNNING = platform::MakeHresult(0x80040005u);
inline constexpr HRESULT OLE_E_NOT_INPLACEACTIVE = platform::MakeHresult(0x80040010u);
inline constexpr HRESULT OLEOBJ_E_NOVERBS = platform::MakeHresult(0x80040180u);
// The one OLE code here with the top bit clear: FAILED is false for it, so only a direct
// comparison notices it.
inline constexpr HRESULT OLEOBJ_S_INVALIDVERB = platform::MakeHresult(0x00040181u);

// Class factories, registry and activation.
inline constexpr HRESULT CLASS_E_NOAGGREGATION = platform::MakeHresult(0x80040110u);
inline constexpr HRESULT CLASS_E_CLASSNOTAVAILABLE = platform::MakeHresult(0x80040111u);
inline constexpr HRESULT REGDB_E_READREGDB = platform::MakeHresult(0x80040150u);
inline constexpr HRESULT REGDB_E_WRITEREGDB = platform::MakeHresult(0x80040151u);
inline constexpr HRESULT REGDB_E_KEYMISSING = platform::MakeHresult(0x80040152u);
inline constexpr HRESULT REGDB_E_CLASSNOTREG = platform::MakeHresult(0x80040154u);
inline constexpr HRESULT CO_E_NOTINITIALIZED = platform::MakeHresult(0x800401F0u);
// CLSIDFromString returns this for malformed text and IIDFromString the next code; both zero the
// output first.
inline constexpr HRESULT CO_E_CLASSSTRING = platform::MakeHresult(0x800401F3u);
inline constexpr HRESULT CO_E_IIDSTRING = platform::MakeHresult(0x800401F4u);
inline constexpr HRESULT CO_E_DLLNOTFOUND = platform::MakeHresult(0x800401F8u);
inline constexpr HRESULT CO_E_ERRORINDLL = platform::MakeHresult(0x800401F9u);
inline constexpr HRESULT SELFREG_E_TYPELIB = platform::MakeHresult(0x80040200u);
inline constexpr HRESULT SELFREG_E_CLASS = platform::MakeHresult(0x80040201u);

// Automation.
inline constexpr HRESULT DISP_E_UNKNOWNINTERFACE = platform::MakeHresult(0x80020001u);
inline constexpr HRESULT DISP_E_MEMBERNOTFOUND = platform::MakeHresult(0x80020003u);
inline constexpr HRESULT DISP_E_PARAMNOTFOUND = platform::MakeHresult(0x80020004u);
// With this code from Invoke, *puArgErr is an index into rgvarg, which runs last argument first:
// with three arguments, index 2 is the first parameter.
inline constexpr HRESULT DISP_E_TYPEMISMATCH = platform::MakeHresult(0x80020005u);
inline constexpr HRESULT DISP_E_UNKNOWNNAME = platform::MakeHresult(0x80020006u);
inline constexpr HRESULT DISP_E_NONAMEDARGS = platform::MakeHresult(0x80020007u);
inline constexpr HRESULT DISP_E_BADVARTYPE = platform::MakeHresult(0x80020008u);
// The actual error is in the EXCEPINFO passed to Invoke, whose strings the caller must then free.
inline constexpr HRESULT DISP_E_EXCEPTION = platform::MakeHresult(0x80020009u);
inline constexpr HRESULT DISP_E_OVERFLOW = platform::MakeHresult(0x8002000Au);
inline constexpr HRESULT DISP_E_BADINDEX = platform::MakeHresult(0x8002000Bu);
inline constexpr HRESULT DISP_E_UNKNOWNLCID = platform::MakeHresult(0x8002000Cu);
inline constexpr HRESULT DISP_E_BADPARAMCOUNT = platform::MakeHresult(0x8002000Eu);
inline constexpr HRESULT DISP_E_PARAMNOTOPTIONAL = platform::MakeHresult(0x8002000Fu);

// Type libraries and type information.
inline constexpr HRESULT TYPE_E_REGISTRYACCESS = platform::MakeHresult(0x8002801Cu);
inline constexpr HRESULT TYPE_E_LIBNOTREGISTERED = platform::MakeHresult(0x8002801Du);
inline constexpr HRESULT TYPE_E_INVALIDSTATE = platform::MakeHresult(0x80028029u);
inline constexpr HRESULT TYPE_E_ELEMENTNOTFOUND = platform::MakeHresult(0x8002802Bu);
inline constexpr HRESULT TYPE_E_CANTLOADLIBRARY = platform::MakeHresult(0x80029C4Au);
