// Calling an in-process server's DllRegisterServer or DllUnregisterServer: the one place
// that loads a module for its registration, for `velmora register` and for the commands
// that register VELMORA.OCX when its ProgID is unknown.
#pragma once

#include <string>

#include "platform/com/hresult.h"

namespace host {

enum class RegistrationEntry { kRegister, kUnregister };

// "DllRegisterServer" or "DllUnregisterServer".
const char* EntryName(RegistrationEntry entry);

// The VELMORA.OCX installed with the program (beside the platform library).
std::string DefaultModulePath();

// Loads the module (a bare file name means that file, not a library search), calls the
// entry and unloads it. CO_E_DLLNOTFOUND when it does not load, CO_E_ERRORINDLL without the
// entry, else what the entry answered; *detail says what went wrong before the call.
HRESULT CallRegistrationEntry(std::string modulePath, RegistrationEntry entry, std::string* detail);

// Whether the registry names the module at modulePath: as the server of a class or as the
// file of a type library.
bool RegistryNamesModule(const std::string& modulePath);

}  // namespace host
