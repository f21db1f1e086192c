// velmora register [--unregister] [MODULE]: calls an in-process server's DllRegisterServer
// or DllUnregisterServer (by default that of the VELMORA.OCX installed with the program) and
// prints the HRESULT with its meaning. Exit status 0 for S_OK, and for an unregistering of
// a module the registry does not name (there was nothing to do); 1 otherwise.
#include <cstdio>
#include <string>
#include <vector>

#include "host/command.h"
#include "host/conclude.h"
#include "host/exit_status.h"
#include "host/hresult_text.h"
#include "host/module_registration.h"
#include "host/options.h"
#include "platform/com/registry.h"

namespace {

constexpr const char* kSynopsis = "[--unregister] [MODULE]";

std::string Hresult(HRESULT hr) {
  char hex[16];
  std::snprintf(hex, sizeof hex, "0x%08X ", static_cast<unsigned>(hr));
  return hex + host::HresultText(hr);
}

int Run(std::span<const char* const> args) {
  bool unregister = false;
  std::vector<std::string> modules;
  host::OptionParser parser("register", kSynopsis,
                            "Loads an in-process server, calls its DllRegisterServer (or\n"
                            "DllUnregisterServer) and prints the HRESULT with its meaning.");
  parser
      .Operands("MODULE", "the module (default: the VELMORA.OCX installed with velmora)", 1,
                &modules)
      .Flag("unregister", &unregister, "call DllUnregisterServer instead", 'u');
  if (auto exit = parser.Parse(args)) return *exit;

  if (const std::string problem = platform::RegistryProblem(); !problem.empty())
    return host::Conclude(parser, host::Failed(problem));
  const std::string module = modules.empty() ? host::DefaultModulePath() : modules.front();
  const auto entry =
      unregister ? host::RegistrationEntry::kUnregister : host::RegistrationEntry::kRegister;
  const bool wasNamed = host::RegistryNamesModule(module);
  std::string detail;
  const HRESULT hr = host::CallRegistrationEntry(module, entry, &detail);
  const bool loaded = hr != CO_E_DLLNOTFOUND && hr != CO_E_ERRORINDLL;
  if (hr == S_OK || (unregister && loaded && !wasNamed)) {
    if (hr == S_OK) {
      std::printf("%s: %s\n", host::EntryName(entry), Hresult(hr).c_str());
    } else {
      // What failed is only the removal of what is not there (the type library first).
      std::printf("%s: nothing was registered for %s in %s, so there was nothing to remove\n",
                  host::EntryName(entry), module.c_str(), platform::RegistryPath().c_str());
    }
    return host::kExitOk;
  }
  return host::Conclude(parser, host::Failed((detail.empty() ? "" : detail + "\n") +
                                             host::EntryName(entry) + ": " + Hresult(hr)));
}

const host::CommandRegistration kRegister({
    "register",
    kSynopsis,
    "register (or unregister) an in-process server, by default VELMORA.OCX",
    &Run,
});

}  // namespace
