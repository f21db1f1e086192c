// Module state, the module object and the module-level entry helpers.
#include "platform/afx/module.h"

#include "platform/afx/factory.h"
#include "platform/afx/module_resources.h"

namespace {

// Keeps track of which module state is in force on each thread and runs the start-up, shut-down,
// object counting and class lookup of that module. AFX_MAINTAIN_STATE switches a thread-local
// pointer for a scope, and the helpers without a state parameter read it through
// AfxGetModuleState, falling back to one process-wide state.
AFX_MODULE_STATE& ProcessState() {
  static AFX_MODULE_STATE state;
  return state;
}

thread_local AFX_MODULE_STATE* t_current = nullptr;

}  // namespace

AFX_MODULE_STATE* AfxGetModuleState() {
  return t_current != nullptr ? t_current : &ProcessState();
}

// A null state leaves the one in force unchanged. Guards nest, each restoring what it found, so
// they must end in reverse order and on the thread that made them.
AFX_MAINTAIN_STATE::AFX_MAINTAIN_STATE(AFX_MODULE_STATE* state) : previous_(t_current) {
  if (state != nullptr) t_current = state;
}
AFX_MAINTAIN_STATE::~AFX_MAINTAIN_STATE() {
  t_current = previous_;
}

COleControlModule::COleControlModule(AFX_MODULE_STATE* state) : m_pModuleState(state) {
  if (m_pModuleState != nullptr) m_pModuleState->m_pCurrentWinApp = this;
}

COleControlModule::~COleControlModule() {
  // A module object constructed later may have taken the place; its registration must survive this
  // one's end.
  if (m_pModuleState != nullptr && m_pModuleState->m_pCurrentWinApp == this) {
    m_pModuleState->m_pCurrentWinApp = nullptr;
  }
}

BOOL AfxModuleStartup(AFX_MODULE_STATE* state, const void* addressInModule) {
  if (state == nullptr) return FALSE;
  if (state->m_hCurrentInstanceHandle == nullptr) {
    state->m_hCurrentInstanceHandle = platform::ModuleHandleOf(addressInModule);
    state->m_hCurrentResourceHandle = state->m_hCurrentInstanceHandle;
  }
  if (!state->m_bStarted) {
    // Set before InitInstance runs, so that a nested call does not start the module again.
    state->m_bStarted = true;
    if (state->m_pCurrentWinApp != nullptr) return state->m_pCurrentWinApp->InitInstance();
  }
  return TRUE;
}

void AfxModuleShutdown(AFX_MODULE_STATE* state) {
  if (state == nullptr || !state->m_bStarted) return;
  state->m_bStarted = false;
  if (state->m_pCurrentWinApp != nullptr) state->m_pCurrentWinApp->ExitInstance();
}

HINSTANCE AfxGetInstanceHandle() {
  return AfxGetModuleState()->m_hCurrentInstanceHandle;
}
HINSTANCE AfxGetResourceHandle() {
  return AfxGetModuleState()->m_hCurrentResourceHandle;
}
COleControlModule* AfxGetApp() {
  return AfxGetModuleState()->m_pCurrentWinApp;
}

// The matching AfxOleUnlockApp has to run under the same module state, or another module's count
// drops.
void AfxOleLockApp() {
  ++AfxGetModuleState()->m_nObjectCount;
}

void AfxOleUnlockApp() {
  AFX_MODULE_STATE* state = AfxGetModuleState();
  // Never below zero, whatever a caller's bookkeeping.
  long count = state->m_nObjectCount.load();
  // A failed exchange reloads count. If two threads unlock at 1, one stores 0 and the other then
  // sees 0 and stops.
  while (count > 0 && !state->m_nObjectCount.compare_exchange_weak(count, count - 1)) {
  }
}

HRESULT AfxDllCanUnloadNow() {
  return AfxGetModuleState()->m_nObjectCount.load() == 0 ? S_OK : S_FALSE;
}

HRESULT AfxDllGetClassObject(REFCLSID rclsid, REFIID riid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  *ppv = nullptr;
  for (COleObjectFactory* factory : AfxGetModuleState()->m_factoryList) {
    if (factory->GetClassID() == rclsid) return factory->QueryInterface(riid, ppv);
  }
  return CLASS_E_CLASSNOTAVAILABLE;
}
