// velmora register [--unregister] [MODULE]: calls an in-process server's DllRegisterServer
// or DllUnregisterServer (by default that of the VELMORA.OCX installed with the program) and
// prints the HRESULT with its meaning. Exit status 0 only for S_OK.
#include <cstdio>
#include <string>
#include <vector>

#include "host/command.h"
#include "host/exit_status.h"
#include "host/hresult_text.h"
#include "host/module_registration.h"
#include "host/options.h"

namespace {

constexpr const char* kSynopsis = "[--unregister] [MODULE]";

int Run(std::span<const char* const> args) {
  bool unregister = false;
  std::vector<std::string> modules;
  host::OptionParser parser("register", kSynopsis,
                            "Loads an in-process server, calls its DllRegisterServer (or\n"
                            "DllUnregisterServer) and prints the HRESULT with its meaning.");
  parser.Operands("MODULE", "the module (default: the VELMORA.OCX installed with velmora)", 1, &modules)
      .Flag("unregister", &unregister, "call DllUnregisterServer instead", 'u');
  if (auto exit = parser.Parse(args)) return *exit;

  const std::string module = modules.empty() ? host::DefaultModulePath() : modules.front();
  const auto entry =
      unregister ? host::RegistrationEntry::kUnregister : host::RegistrationEntry::kRegister;
  std::string detail;
  const HRESULT hr = host::CallRegistrationEntry(module, entry, &detail);
  if (!detail.empty()) std::fprintf(stderr, "velmora register: %s\n", detail.c_str());
  std::FILE* out = hr == S_OK ? stdout : stderr;
  std::fprintf(out, "%s: 0x%08X %s\n", host::EntryName(entry), static_cast<unsigned>(hr),
               host::HresultText(hr).c_str());
  return hr == S_OK ? host::kExitOk : host::kExitFailed;
}

const host::CommandRegistration kRegister({
    "register",
    kSynopsis,
    "register (or unregister) an in-process server, by default VELMORA.OCX",
    &Run,
});

}  // namespace
