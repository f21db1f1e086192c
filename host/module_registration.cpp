#include "host/module_registration.h"

#include <dlfcn.h>

#include <filesystem>

#include "host/command.h"
#include "platform/com/activation.h"

namespace host {

const char* EntryName(RegistrationEntry entry) {
  return entry == RegistrationEntry::kRegister ? "DllRegisterServer" : "DllUnregisterServer";
}

#ifndef VELMORA_MODULE_FROM_PROGRAM
#error "VELMORA_MODULE_FROM_PROGRAM must name the module's folder relative to the program's"
#endif

std::string DefaultModulePath() {
  const std::filesystem::path module =
      std::filesystem::path(ProgramDirectory()) / VELMORA_MODULE_FROM_PROGRAM / "VELMORA.OCX";
  return module.lexically_normal().string();
}

HRESULT CallRegistrationEntry(std::string modulePath, RegistrationEntry entry,
                              std::string* detail) {
  if (modulePath.find('/') == std::string::npos) modulePath = "./" + modulePath;
  void* handle = dlopen(modulePath.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    if (detail) *detail = "cannot load " + modulePath + ": " + dlerror();
    return CO_E_DLLNOTFOUND;
  }
  auto fn = reinterpret_cast<DllRegisterServerFn>(dlsym(handle, EntryName(entry)));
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
