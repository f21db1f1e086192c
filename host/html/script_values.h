// Values between a page's JavaScript and a control's IDispatch: an argument goes as
// VT_I4 when it is an integral number that fits, VT_R8 for any other number, VT_BSTR for
// a string, VT_BOOL for a boolean, VT_NULL for null and VT_EMPTY for undefined; a result
// comes back as a boolean (VT_BOOL), a number (integers, VT_R8), a string (VT_BSTR) or
// undefined (VT_EMPTY).
#pragma once

#include "platform/com/variant.h"

struct js_State;

namespace host::html {

// The primitive at idx of the stack as an argument; the caller clears it.
VARIANT ArgumentFromScript(js_State* J, int idx);

// Pushes v as a JavaScript value.
void PushResult(js_State* J, const VARIANT& v);

}  // namespace host::html
