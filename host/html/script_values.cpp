/*
 * Carries values across the border between mujs and a control's VARIANTs: one function reads a
 * stack slot without popping it, the other pushes a result.
 */
#include "host/html/script_values.h"

#include <mujs.h>

#include <cmath>
#include <string>

#include "platform/com/bstr.h"
#include "platform/com/variant_makers.h"
#include "platform/win/codepage.h"

namespace host::html {

VARIANT ArgumentFromScript(js_State* J, int idx) {
  namespace v = platform::variants;
  if (js_isboolean(J, idx)) return v::Bool(js_toboolean(J, idx) != 0);
  // An integral number in range goes as a LONG: 3.0 becomes VT_I4, while 2147483648.0 and 0.5 stay
  // VT_R8.
  if (js_isnumber(J, idx)) {
    const double d = js_tonumber(J, idx);
    if (std::isfinite(d) && d == std::trunc(d) && d >= -2147483648.0 && d <= 2147483647.0)
      return v::I4(static_cast<LONG>(d));
    return v::R8(d);
  }
  if (js_isnull(J, idx)) return v::Make(VT_NULL);
  if (js_isundefined(J, idx)) return v::Make(VT_EMPTY);
  // What is left goes as text; a conversion that throws gives an empty string.
  const std::u16string text = platform::Utf8ToUtf16(js_trystring(J, idx, ""));
  VARIANT s = v::Make(VT_BSTR);
  s.bstrVal = platform::BstrFromU16(text);
  return s;
}

void PushResult(js_State* J, const VARIANT& v) {
  switch (v.vt) {
    case VT_EMPTY:
      js_pushundefined(J);
      return;
    case VT_NULL:
      js_pushnull(J);
      return;
    case VT_BOOL:
      js_pushboolean(J, v.boolVal != VARIANT_FALSE);
      return;
    case VT_BSTR: {
      const std::string text = platform::Utf16ToUtf8(platform::BstrView(v.bstrVal));
      js_pushstring(J, text.c_str());
      return;
    }
    case VT_R8:
      js_pushnumber(J, v.dblVal);
      return;
    default:
      break;
  }
  // Other types, such as VT_I4, go through VT_R8. Initialising n lets VariantClear run even when
  // the conversion fails.
  VARIANT n;
  VariantInit(&n);
  if (SUCCEEDED(VariantChangeType(&n, &v, 0, VT_R8))) {
    js_pushnumber(J, n.dblVal);
  } else {
    js_pushundefined(J);
  }
  VariantClear(&n);
}

}  // namespace host::html
