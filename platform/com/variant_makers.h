// Variants of one type and value, for hosts that pass arguments by IDispatch and for tests
// that convert values. A VT_BSTR one owns its string: clear it with VariantClear, or hand it
// to an Arg, which clears it.
#pragma once

#include <string_view>
#include <utility>

#include "platform/com/bstr.h"
#include "platform/com/variant.h"
#include "platform/win/codepage.h"

namespace platform::variants {

inline VARIANT Make(VARTYPE vt) {
  VARIANT v{};  // the value zeroed too: a VT_BSTR made here is the null string
  VariantInit(&v);
  v.vt = vt;
  return v;
}
inline VARIANT I1(CHAR x) {
  VARIANT v = Make(VT_I1);
  v.cVal = x;
  return v;
}
inline VARIANT UI1(BYTE x) {
  VARIANT v = Make(VT_UI1);
  v.bVal = x;
  return v;
}
inline VARIANT I2(SHORT x) {
  VARIANT v = Make(VT_I2);
  v.iVal = x;
  return v;
}
inline VARIANT UI2(USHORT x) {
  VARIANT v = Make(VT_UI2);
  v.uiVal = x;
  return v;
}
inline VARIANT I4(LONG x) {
  VARIANT v = Make(VT_I4);
  v.lVal = x;
  return v;
}
inline VARIANT UI4(ULONG x) {
  VARIANT v = Make(VT_UI4);
  v.ulVal = x;
  return v;
}
inline VARIANT Int(INT x) {
  VARIANT v = Make(VT_INT);
  v.intVal = x;
  return v;
}
inline VARIANT UInt(UINT x) {
  VARIANT v = Make(VT_UINT);
  v.uintVal = x;
  return v;
}
inline VARIANT R8(double x) {
  VARIANT v = Make(VT_R8);
  v.dblVal = x;
  return v;
}
inline VARIANT Bool(bool x) {
  VARIANT v = Make(VT_BOOL);
  v.boolVal = x ? VARIANT_TRUE : VARIANT_FALSE;
  return v;
}
inline VARIANT Str(std::u16string_view s) {
  VARIANT v = Make(VT_BSTR);
  v.bstrVal = platform::BstrFromU16(s);
  return v;
}

// Text typed in UTF-8 (a command line, a test's literal) as the automation string a script
// host passes.
inline VARIANT Utf8Str(std::string_view utf8) {
  return Str(platform::Utf8ToUtf16(utf8));
}

// An argument that owns the variant it was made from and clears it when it goes, so an
// argument list can be written inline: {I4(384000), Str(u"127.0.0.1")}. Copies copy the
// value (a string too).
class Arg {
 public:
  Arg(VARIANT v) : v_(v) {}  // NOLINT: implicit, so that the makers above fit in a list
  Arg(const Arg& other) : v_(Make(VT_EMPTY)) { VariantCopy(&v_, &other.v_); }
  Arg& operator=(const Arg&) = delete;
  ~Arg() { VariantClear(&v_); }
  const VARIANT& get() const { return v_; }

 private:
  VARIANT v_;
};

}  // namespace platform::variants
