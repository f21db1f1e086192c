/*
 * Loads a module with dlopen, calls one of its two registration exports and unloads it, turning
 * loader failures into HRESULTs.
 */
#include "host/module_registration.h"

#include <dlfcn.h>

#include "host/command.h"
#include "platform/com/activation.h"

namespace host {

const char* EntryName(RegistrationEntry entry) {
  return entry == RegistrationEntry::kRegister ? "DllRegisterServer" : "DllUnregisterServer";
}

std::string DefaultModulePath() {
  return std::string(ProgramDirectory()) + "/VELMORA.OCX";
}

HRESULT CallRegistrationEntry(std::string modulePath, RegistrationEntry entry,
                              std::string* detail) {
  // dlopen searches the library paths for a name without a slash, so "VELMORA.OCX" becomes
  // "./VELMORA.OCX".
  if (modulePath.find('/') == std::string::npos) modulePath = "./" + modulePath;
  void* handle = dlopen(modulePath.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    if (detail) *detail = "cannot load " + modulePath + ": " + dlerror();
    return CO_E_DLLNOTFOUND;
  }
  auto fn = reinterpret_cast<DllRegisterServerFn>(dlsym(handle, EntryName(entry)));
  // Stands as the answer when the export is missing; the module is unloaded either way.
  HRESULT hr = CO_E_ERRORINDLL;
  if (fn == nullptr) {
    if (detail) *detail = modulePath + " has no " + EntryName(entry);
  } else {
    hr = fn();
  }
  dlclose(handle);
  return hr;
}

}  // namespace host
