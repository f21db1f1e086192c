// The class factory of a control class.
#include "platform/afx/factory.h"

#include <algorithm>
#include <vector>

namespace {

// The count-downs held off on this thread, and how many scopes hold them.
struct DeferredUnlocks {
  // Nesting level of the live scopes on this thread; above zero, unlocks are queued instead of
  // applied.
  int depth = 0;
  std::vector<AFX_MODULE_STATE*> states;
};
thread_local DeferredUnlocks t_deferred;

// Lowers the count but never below zero. A failed exchange reloads count, so the zero test is
// repeated against the current value before each new try.
void CountDown(AFX_MODULE_STATE* state) {
  long count = state->m_nObjectCount.load();
  while (count > 0 && !state->m_nObjectCount.compare_exchange_weak(count, count - 1)) {
  }
}

}  // namespace

void AfxOleLockModule(AFX_MODULE_STATE* state) {
  if (state != nullptr) ++state->m_nObjectCount;
}

void AfxOleUnlockModule(AFX_MODULE_STATE* state) {
  if (state == nullptr) return;
  if (t_deferred.depth > 0) {
    // Queued once per unlock, so a state released twice appears twice and is counted down twice.
    t_deferred.states.push_back(state);
    return;
  }
  CountDown(state);
}

namespace platform::afx {

DeferModuleUnlocks::DeferModuleUnlocks() {
  ++t_deferred.depth;
}

DeferModuleUnlocks::~DeferModuleUnlocks() {
  // An inner scope leaves the queue to the outermost one: going from depth 2 to 1 applies nothing.
  if (--t_deferred.depth > 0) return;
  std::vector<AFX_MODULE_STATE*> states;
  // The queue is emptied before any count drops, so the shared list no longer holds these states
  // once the modules may be unloaded.
  states.swap(t_deferred.states);
  for (AFX_MODULE_STATE* state : states) CountDown(state);
}

}  // namespace platform::afx

COleObjectFactory::COleObjectFactory(AFX_MODULE_STATE* state, REFCLSID clsid,
                                     AfxCreateObjectFn create, BOOL bMultiInstance,
                                     LPCTSTR lpszProgID)
    : m_clsid(clsid),
      m_pfnCreate(create),
      m_bMultiInstance(bMultiInstance),
      m_lpszProgID(lpszProgID),
      m_pModuleState(state) {
  if (m_pModuleState != nullptr) m_pModuleState->m_factoryList.push_back(this);
}

COleObjectFactory::~COleObjectFactory() {
  if (m_pModuleState == nullptr) return;
  auto& list = m_pModuleState->m_factoryList;
  // Unlinks the factory so that UpdateRegistryAll cannot reach a destroyed object through the
  // list.
  list.erase(std::remove(list.begin(), list.end(), this), list.end());
}

HRESULT COleObjectFactory::QueryInterface(REFIID riid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  if (riid == IID_IUnknown || riid == IID_IClassFactory) {
    *ppv = static_cast<IClassFactory*>(this);
    AddRef();
    return S_OK;
  }
  *ppv = nullptr;
  return E_NOINTERFACE;
}

ULONG COleObjectFactory::AddRef() {
  // Each factory reference also holds one module lock, and Release gives back exactly one.
  AfxOleLockModule(m_pModuleState);
  return ++m_refs;
}

ULONG COleObjectFactory::Release() {
  ULONG refs = m_refs.load();
  // A release without a matching reference changes nothing.
  while (refs > 0 && !m_refs.compare_exchange_weak(refs, refs - 1)) {
  }
  // An unmatched release must not unlock the module either, or it would take away a lock held by a
  // live object or another client.
  if (refs == 0) return 0;
  AfxOleUnlockModule(m_pModuleState);
  return refs - 1;
}

HRESULT COleObjectFactory::CreateInstance(IUnknown* pUnkOuter, REFIID riid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  *ppv = nullptr;
  if (pUnkOuter != nullptr) return CLASS_E_NOAGGREGATION;
  if (m_pfnCreate == nullptr) return E_UNEXPECTED;
  COleControl* object = nullptr;
  try {
    // Exceptions from the creator are turned into HRESULTs here because they must not cross the
    // COM boundary.
    object = m_pfnCreate(m_pModuleState);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  } catch (...) {
    return E_FAIL;
  }
  if (object == nullptr) return E_OUTOFMEMORY;
  // On success the caller's reference keeps the object alive past the Release below, taking its
  // count from 2 to 1.
  const HRESULT hr = object->QueryInterface(riid, ppv);
  object->Release();  // the creation reference; a failed QueryInterface destroys it
  return hr;
}

// Works on the module count alone and leaves m_refs unchanged, so a server lock is independent of
// references to the factory.
HRESULT COleObjectFactory::LockServer(BOOL fLock) {
  if (fLock) {
    AfxOleLockModule(m_pModuleState);
  } else {
    AfxOleUnlockModule(m_pModuleState);
  }
  return S_OK;
}

BOOL COleObjectFactory::UpdateRegistry(BOOL bRegister) {
  // Removal needs only the class id and ProgID; registration also needs the module's instance
  // handle.
  if (!bRegister) return AfxOleUnregisterClass(m_clsid, m_lpszProgID);
  return AfxOleRegisterServerClass(m_clsid, m_lpszProgID, m_lpszProgID,
                                   m_pModuleState->m_hCurrentInstanceHandle);
}

BOOL COleObjectFactory::UpdateRegistryAll(BOOL bRegister) {
  for (COleObjectFactory* factory : AfxGetModuleState()->m_factoryList) {
    // Stops at the first failure without undoing the factories already processed, so the registry
    // can be left partly updated.
    if (!factory->UpdateRegistry(bRegister)) return FALSE;
  }
  return TRUE;
}
