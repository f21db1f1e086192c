// The module of slow_release_module.h: its state, its factory and the exports a host
// reaches it by.
#include <atomic>

#include "platform/afx/factory.h"
#include "platform/afx/module.h"
#include "tests/platform/afx/slow_release_module.h"

namespace {

AFX_MODULE_STATE g_moduleState;
std::atomic<void (*)()> g_gate{nullptr};

// Its destruction takes as long as the gate holds it, as a sender's stops and waits do.
class SlowReleaseControl : public COleControl {
 public:
  ~SlowReleaseControl() override {
    if (auto gate = g_gate.load()) gate();
  }
};

COleObjectFactory g_factory(&g_moduleState, velmora::test::CLSID_SlowRelease,
                            &AfxCreateObject<SlowReleaseControl>, TRUE, "Velmora.SlowRelease.1");

struct ModuleEntry {
  ModuleEntry() : state(&g_moduleState) {
    AfxModuleStartup(&g_moduleState, reinterpret_cast<const void*>(&g_gate));
  }
  AFX_MAINTAIN_STATE state;
};

}  // namespace

extern "C" {

HRESULT DllCanUnloadNow() {
  ModuleEntry entry;
  return AfxDllCanUnloadNow();
}

HRESULT DllGetClassObject(REFCLSID rclsid, REFIID riid, void** ppv) {
  ModuleEntry entry;
  return AfxDllGetClassObject(rclsid, riid, ppv);
}

void SlowReleaseSetDestructionGate(void (*gate)()) {
  g_gate.store(gate);
}

}  // extern "C"
