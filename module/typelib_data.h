// The type library VELMORALib as constant data (resource "TYPELIB" 1 of the module).
#pragma once

#include "platform/com/typeinfo_data.h"

namespace module {

const platform::typelib::LibraryData& VelmoraTypeLibrary();

}  // namespace module
