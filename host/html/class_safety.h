// Which classes a page may create, as a careful browser decides: those registered as
// implementing both "safe for scripting" and "safe for initialising" (the component
// categories a control's module registers for it). Read from the registry.
#pragma once

#include <string>

#include "platform/com/guid.h"

namespace host::html {

// Empty when the class is safe for a page; else why it is not, for the refusal.
std::string WhyUnsafeForPages(const CLSID& clsid);

}  // namespace host::html
