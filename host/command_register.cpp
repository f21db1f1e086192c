// velmora register [--unregister] [MODULE]: loads an in-process server (by default the
// VELMORA.OCX next to the program), calls its DllRegisterServer or DllUnregisterServer,
// and prints the HRESULT with its meaning. Exit code 0 only for S_OK, 1 for any other
// result, 2 for a usage error.
#include <dlfcn.h>

#include <cstdio>
#include <string>

#include "host/command.h"
#include "host/hresult_text.h"
#include "platform/com/activation.h"

namespace {

int Run(std::span<const char* const> args) {
  bool unregister = false;
  std::string module;
  for (const char* arg : args) {
    const std::string_view a(arg);
    if (a == "--unregister" || a == "-u") {
      unregister = true;
    } else if (!a.empty() && a.front() == '-') {
      std::fprintf(stderr, "velmora register: unknown option '%s'\n", arg);
      return 2;
    } else if (module.empty()) {
      module = arg;
    } else {
      std::fprintf(stderr, "velmora register: more than one module given\n");
      return 2;
    }
  }
  if (module.empty()) module = std::string(host::ProgramDirectory()) + "/VELMORA.OCX";
  // A bare file name means that file, not a library search.
  if (module.find('/') == std::string::npos) module = "./" + module;

  const char* entryName = unregister ? "DllUnregisterServer" : "DllRegisterServer";
  HRESULT hr = S_OK;
  void* handle = dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    std::fprintf(stderr, "velmora register: cannot load %s: %s\n", module.c_str(), dlerror());
    hr = CO_E_DLLNOTFOUND;
  } else {
    auto entry = reinterpret_cast<DllRegisterServerFn>(dlsym(handle, entryName));
    if (entry == nullptr) {
      std::fprintf(stderr, "velmora register: %s has no %s\n", module.c_str(), entryName);
      hr = CO_E_ERRORINDLL;
    } else {
      hr = entry();
    }
  }
  std::FILE* out = hr == S_OK ? stdout : stderr;
  std::fprintf(out, "%s: 0x%08X %s\n", entryName, static_cast<unsigned>(hr),
               host::HresultText(hr).c_str());
  if (handle != nullptr) dlclose(handle);
  return hr == S_OK ? 0 : 1;
}

const host::CommandRegistration kRegister({
    "register",
    "register [--unregister] [MODULE]",
    "register (or unregister) an in-process server, by default VELMORA.OCX",
    &Run,
});

}  // namespace
