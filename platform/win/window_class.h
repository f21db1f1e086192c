// Internal: lookup of registered window classes.
#pragma once

#include <memory>
#include <string>

#include "platform/win/window_state.h"

namespace platform::win {

// The lower-case key of a class name.
std::string ClassKey(const char* name);

// A class "name" below 0x10000 is an atom (MAKEINTATOM), not a pointer.
bool IsAtomName(LPCSTR name);

// With sys.mutex held: the class named by text or atom, or null.
std::shared_ptr<const WindowClass> FindClassLocked(const System& sys, LPCSTR name);

}  // namespace platform::win
