// The control's type information, made once per load of the module from the type library
// it carries (the library it registers), and kept: a script host asks for it at every
// page, and reading the registry and the module file each time buys nothing. It is there
// whether or not the library is registered.
#pragma once

#include "platform/com/dispatch.h"

namespace module {

// _DVelmora's type info, a new reference; lcid is not looked at (the library has one
// locale).
HRESULT CachedTypeInfo(LCID lcid, ITypeInfo** ppTInfo);

// Whether a host still holds a reference handed out by CachedTypeInfo: the module's data
// must stay loaded until it is given back.
bool TypeInfoHeldOutside();

}  // namespace module
