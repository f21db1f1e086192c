/*
 * Resolves the control's ProgID to a class and creates an instance of it in process. CreateControl
 * goes through FindControlClass, which looks the class up, registers the module installed with the
 * program on a miss, and looks again. Failures come back as text in a Result; ControlClass is the
 * variant that prints the reason and returns an empty optional. ComScope keeps COM initialised for
 * as long as it lives, so objects created under it must be released before it ends.
 */
#include "host/activation.h"

#include <dlfcn.h>
#include <stdlib.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <optional>
#include <string>

#include "host/hresult_text.h"
#include "host/module_registration.h"
#include "platform/com/activation.h"
#include "platform/com/registry.h"
#include "platform/win/codepage.h"

namespace host {
namespace {

std::optional<CLSID> FindClass(const std::u16string& progId) {
  CLSID clsid;
  // Any result but S_OK counts as not registered, which leads FindControlClass to register.
  if (CLSIDFromProgID(progId.c_str(), &clsid) != S_OK) return std::nullopt;
  return clsid;
}

std::string Hresult(HRESULT hr) {
  // Prefix, eight digits, space and terminator take 12 of the 16 bytes.
  char hex[16];
  std::snprintf(hex, sizeof hex, "0x%08X ", static_cast<unsigned>(hr));
  return hex + HresultText(hr);
}

// The file a path names, links resolved; the path itself when it names none.
std::string Canonical(const std::string& path) {
  char resolved[PATH_MAX];
  return realpath(path.c_str(), resolved) != nullptr ? std::string(resolved) : path;
}

// Once a process: the class is registered from another module than the one installed with
// us.
void NoteAnotherModule(const CLSID& clsid, const Console& console) {
  // Set once a mismatch has been reported, so lookups that find the same module keep checking.
  static bool told = false;
  std::string registered;
  if (told || InprocServerPathA(clsid, &registered) != S_OK) return;
  const std::string beside = DefaultModulePath();
  // Both sides are resolved first, so a symbolic link to the same file is not reported as another
  // module.
  if (Canonical(registered) == Canonical(beside)) return;
  told = true;
  console.Say(
      "the registry (%s) names the module %s, not the one installed with this program (%s); "
      "that one is used ('velmora register' registers this program's own)",
      platform::RegistryPath().c_str(), registered.c_str(), beside.c_str());
}

// Why the registered module did not load, with the mend.
std::string WhyNotLoaded(const std::string& module) {
  std::string what;
  if (access(module.c_str(), F_OK) != 0) {
    // The load is tried again here just to get a reason: dlerror describes the latest failure, so
    // it is read straight after dlopen. A load that now succeeds is closed again and reported
    // without a cause.
    what = "does not exist";
  } else if (void* handle = dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL)) {
    dlclose(handle);
    what = "did not load";
  } else {
    what = std::string("cannot be loaded (") + dlerror() + ")";
  }
  return "the module " + module + " that the registry (" + platform::RegistryPath() +
         ") names for " + kControlProgId + " " + what + "; 'velmora register' registers the one " +
         "installed with this program (" + DefaultModulePath() + ")";
}

}  // namespace

Result<CLSID> FindControlClass(const Console& console) {
  // Checked before the lookup, so that a registry problem is reported as itself and does not set
  // off a registration.
  if (const std::string problem = platform::RegistryProblem(); !problem.empty())
    return Failed(problem);
  const std::u16string progId = platform::Utf8ToUtf16(kControlProgId);
  std::optional<CLSID> clsid = FindClass(progId);
  if (!clsid) {
    const std::string module = DefaultModulePath();
    std::string detail;
    const HRESULT hr = CallRegistrationEntry(module, RegistrationEntry::kRegister, &detail);
    if (hr != S_OK)
      return Failed((detail.empty() ? "" : detail + "\n") + "registering " + module + ": " +
                    Hresult(hr));
    clsid = FindClass(progId);
    // A registration that returned S_OK is not taken as proof; the ProgID has to resolve.
    if (!clsid)
      return Failed(std::string(kControlProgId) + " is not registered, even after registering " +
                    module);
  }
  NoteAnotherModule(*clsid, console);
  return *clsid;
}

std::optional<CLSID> ControlClass(const Console& console) {
  auto clsid = FindControlClass(console);
  if (!clsid) {
    console.SayLines(clsid.failure().reason);
    return std::nullopt;
  }
  return *clsid;
}

ComScope::ComScope() {
  CoInitialize(nullptr);
}

ComScope::~ComScope() {
  CoUninitialize();
}

Result<Control> CreateControl(const Console& console) {
  const auto clsid = FindControlClass(console);
  if (!clsid) return clsid.failure();
  Control control;
  // Fetched before the creation because WhyNotLoaded needs the path; cleared on failure so that no
  // partial path remains.
  if (InprocServerPathA(*clsid, &control.module) != S_OK) control.module.clear();
  const HRESULT hr = CoCreateInstance(*clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                                      control.object.PutVoid());
  if (hr == CO_E_DLLNOTFOUND) return Failed(WhyNotLoaded(control.module));
  if (hr != S_OK)
    return Failed(std::string(kControlProgId) + " could not be created: " + Hresult(hr));
  return control;
}

}  // namespace host
