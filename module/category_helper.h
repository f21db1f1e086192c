// Component-category registration of the control class, through the system's
// categories manager: each call creates the manager, does one thing and releases it.
#pragma once

#include "platform/com/categories.h"

namespace module {

// Registers catid with its description for locale 0x409; a description longer than
// 127 characters is cut to 127.
HRESULT CreateComponentCategory(REFCATID catid, const char16_t* description);
// Marks clsid as implementing catid, or removes that mark.
HRESULT RegisterCLSIDInCategory(REFCLSID clsid, REFCATID catid);
HRESULT UnRegisterCLSIDInCategory(REFCLSID clsid, REFCATID catid);

}  // namespace module
