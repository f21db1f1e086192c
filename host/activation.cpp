/*
 * Creates the control through COM for a host program. CreateControl gets the class from
 * ControlClass, which looks up the ProgID and, if that fails, registers the default module and
 * looks again. Failures are reported on the console and come back as an empty result. ComScope
 * calls CoInitialize when built and CoUninitialize when destroyed, so interface pointers have to
 * be released before it ends.
 */
#include "host/activation.h"

#include <optional>
#include <string>

#include "host/hresult_text.h"
#include "host/module_registration.h"
#include "platform/com/activation.h"
#include "platform/win/codepage.h"

namespace host {
namespace {

std::optional<CLSID> FindClass(const std::u16string& progId) {
  CLSID clsid;
  if (CLSIDFromProgID(progId.c_str(), &clsid) != S_OK) return std::nullopt;
  return clsid;
}

}  // namespace

std::optional<CLSID> ControlClass(const Console& console) {
  const std::u16string progId = platform::Utf8ToUtf16(kControlProgId);
  if (auto clsid = FindClass(progId)) return clsid;
  const std::string module = DefaultModulePath();
  std::string detail;
  const HRESULT hr = CallRegistrationEntry(module, RegistrationEntry::kRegister, &detail);
  if (hr != S_OK) {
    if (!detail.empty()) console.Say("%s", detail.c_str());
    console.Say("registering %s: 0x%08X %s", module.c_str(), static_cast<unsigned>(hr),
                HresultText(hr).c_str());
    return std::nullopt;
  }
  // S_OK from the registration entry does not prove that the ProgID now resolves, so the second
  // lookup decides.
  auto clsid = FindClass(progId);
  if (!clsid)
    console.Say("%s is not registered, even after registering %s", kControlProgId, module.c_str());
  return clsid;
}

ComScope::ComScope() {
  CoInitialize(nullptr);
}

ComScope::~ComScope() {
  CoUninitialize();
}

platform::ComPtr<IUnknown> CreateControl(const Console& console) {
  platform::ComPtr<IUnknown> control;
  const auto clsid = ControlClass(console);
  if (!clsid) return control;
  const HRESULT hr =
      CoCreateInstance(*clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, control.PutVoid());
  if (hr != S_OK) {
    console.Say("%s could not be created: 0x%08X %s", kControlProgId, static_cast<unsigned>(hr),
                HresultText(hr).c_str());
    // Leaves the pointer empty, so a caller can tell failure from it alone.
    control.Reset();
  }
  return control;
}

}  // namespace host
