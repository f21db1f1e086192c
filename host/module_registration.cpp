/*
 * Loads a control module to call its register or unregister entry, and tells whether the registry
 * names a given module. The two halves share no state. CallRegistrationEntry leaves the registry
 * work to the module's own code; RegistryNamesModule only reads, walking the CLSID and TypeLib
 * trees and comparing canonical paths.
 */
#include "host/module_registration.h"

#include <dlfcn.h>
#include <stdlib.h>

#include <climits>
#include <functional>

#include <filesystem>

#include "host/command.h"
#include "platform/com/activation.h"
#include "platform/com/registry.h"

namespace host {

const char* EntryName(RegistrationEntry entry) {
  return entry == RegistrationEntry::kRegister ? "DllRegisterServer" : "DllUnregisterServer";
}

#ifndef VELMORA_MODULE_FROM_PROGRAM
#error "VELMORA_MODULE_FROM_PROGRAM must name the module's folder relative to the program's"
#endif

std::string DefaultModulePath() {
  // With the program in /opt/a/bin and ../lib as the macro, this gives /opt/a/lib/VELMORA.OCX; the
  // path is tidied as text, so the file need not exist.
  const std::filesystem::path module =
      std::filesystem::path(ProgramDirectory()) / VELMORA_MODULE_FROM_PROGRAM / "VELMORA.OCX";
  return module.lexically_normal().string();
}

HRESULT CallRegistrationEntry(std::string modulePath, RegistrationEntry entry,
                              std::string* detail) {
  // dlopen searches the library directories for a name without a slash; ./ makes it a file in the
  // current directory.
  if (modulePath.find('/') == std::string::npos) modulePath = "./" + modulePath;
  void* handle = dlopen(modulePath.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    if (detail) *detail = "cannot load " + modulePath + ": " + dlerror();
    return CO_E_DLLNOTFOUND;
  }
  auto fn = reinterpret_cast<DllRegisterServerFn>(dlsym(handle, EntryName(entry)));
  // Stands when the entry is missing. Once the entry runs, its own result is returned and detail
  // stays untouched.
  HRESULT hr = CO_E_ERRORINDLL;
  if (fn == nullptr) {
    if (detail) *detail = modulePath + " has no " + EntryName(entry);
  } else {
    hr = fn();
  }
  dlclose(handle);
  return hr;
}

namespace {

std::string Canonical(const std::string& path) {
  char resolved[PATH_MAX];
  // A path that cannot be resolved is kept as given, so a deleted module matches only by the same
  // spelling.
  return realpath(path.c_str(), resolved) != nullptr ? std::string(resolved) : path;
}

// Calls visit with each subkey name of HKEY_CLASSES_ROOT\path.
void EachSubkey(const std::string& path, const std::function<void(const std::string&)>& visit) {
  HKEY key = nullptr;
  if (RegOpenKeyA(HKEY_CLASSES_ROOT, path.c_str(), &key) != ERROR_SUCCESS) return;
  char name[256];
  // The key is open and read by index while visit runs, so visit must not add or delete subkeys.
  for (DWORD i = 0; RegEnumKeyA(key, i, name, sizeof name) == ERROR_SUCCESS; ++i) visit(name);
  RegCloseKey(key);
}

bool DefaultValueIs(const std::string& path, const std::string& module) {
  char value[4096];
  LONG size = sizeof value;
  if (RegQueryValueA(HKEY_CLASSES_ROOT, path.c_str(), value, &size) != ERROR_SUCCESS) return false;
  return Canonical(value) == module;
}

}  // namespace

bool RegistryNamesModule(const std::string& modulePath) {
  const std::string module = Canonical(modulePath);
  bool named = false;
  EachSubkey("CLSID", [&](const std::string& clsid) {
    // One match is enough; once named is true, || skips the remaining lookups.
    named = named || DefaultValueIs("CLSID\\" + clsid + "\\InprocServer32", module);
  });
  // TypeLib\{libid}\version\locale\win32
  EachSubkey("TypeLib", [&](const std::string& lib) {
    const std::string libKey = "TypeLib\\" + lib;
    EachSubkey(libKey, [&](const std::string& version) {
      const std::string versionKey = libKey + "\\" + version;
      EachSubkey(versionKey, [&](const std::string& locale) {
        named = named || DefaultValueIs(versionKey + "\\" + locale + "\\win32", module);
      });
    });
  });
  return named;
}

}  // namespace host
