// COleObjectFactory: a module's class factory for one control class, and the
// registration helpers a factory's UpdateRegistry uses.
//
// A factory is a static object of its module, built at load for one module state. It
// hands out objects made by its creator; every object it makes counts as live in the
// module (DllCanUnloadNow answers S_FALSE) from the start of its construction until its
// destruction has ended and the final release has returned out of the module's code, and
// so does every reference a client holds on the factory itself.
#pragma once

#include <atomic>
#include <new>

#include "platform/afx/module.h"
#include "platform/afx/olecontrol.h"
#include "platform/com/classfactory.h"

// A live object of a given module (not the thread's current one: an object may be
// released outside any export).
void AfxOleLockModule(AFX_MODULE_STATE* state);
void AfxOleUnlockModule(AFX_MODULE_STATE* state);

namespace platform::afx {

// Holds off the count-downs of AfxOleUnlockModule on this thread for the scope's life and
// makes them when the outermost scope ends. A final release opens one around the object's
// destruction: the destructor and its epilogue are the module's code, and the module may
// only be unloaded once this thread has returned out of it.
class DeferModuleUnlocks {
 public:
  DeferModuleUnlocks();
  ~DeferModuleUnlocks();
  DeferModuleUnlocks(const DeferModuleUnlocks&) = delete;
  DeferModuleUnlocks& operator=(const DeferModuleUnlocks&) = delete;
};

// One live object of a module, from the construction of the first part of the object to
// the destruction of its last.
class ModuleObjectLock {
 protected:
  explicit ModuleObjectLock(AFX_MODULE_STATE* state) : state_(state) { AfxOleLockModule(state_); }
  ~ModuleObjectLock() { AfxOleUnlockModule(state_); }
  ModuleObjectLock(const ModuleObjectLock&) = delete;
  ModuleObjectLock& operator=(const ModuleObjectLock&) = delete;

 private:
  AFX_MODULE_STATE* state_;
};

// T as the factory builds it: counted in its module while it lives. The lock is the first
// base, so it is built before T and destroyed after the whole of T: a control's destructor
// (a sender's stops and waits) still counts as a live object of the module.
template <class T>
class CountedObject final : private ModuleObjectLock, public T {
 public:
  explicit CountedObject(AFX_MODULE_STATE* state) : ModuleObjectLock(state) {}
};

}  // namespace platform::afx

// The runtime class of a control: how the factory builds one. May throw (std::bad_alloc
// when the control cannot get its memory); the factory then hands nothing out.
using AfxCreateObjectFn = COleControl* (*)(AFX_MODULE_STATE* state);

template <class T>
COleControl* AfxCreateObject(AFX_MODULE_STATE* state) {
  return new platform::afx::CountedObject<T>(state);
}

class COleObjectFactory : public IClassFactory {
 public:
  // Adds itself to state's factory list; state must outlive the factory.
  COleObjectFactory(AFX_MODULE_STATE* state, REFCLSID clsid, AfxCreateObjectFn create,
                    BOOL bMultiInstance, LPCTSTR lpszProgID);
  virtual ~COleObjectFactory();
  COleObjectFactory(const COleObjectFactory&) = delete;
  COleObjectFactory& operator=(const COleObjectFactory&) = delete;

  // --- IUnknown: the factory is static; references lock the module ---
  HRESULT QueryInterface(REFIID riid, void** ppv) override;
  ULONG AddRef() override;
  ULONG Release() override;
  // --- IClassFactory ---
  HRESULT CreateInstance(IUnknown* pUnkOuter, REFIID riid, void** ppv) override;
  HRESULT LockServer(BOOL fLock) override;

  REFCLSID GetClassID() const { return m_clsid; }
  LPCTSTR GetProgID() const { return m_lpszProgID; }
  BOOL IsMultiInstance() const { return m_bMultiInstance; }
  AFX_MODULE_STATE* GetModuleState() const { return m_pModuleState; }

  // Writes (bRegister) or removes the class's registry entries. The default registers a
  // plain in-process class under its ProgID.
  virtual BOOL UpdateRegistry(BOOL bRegister);
  // UpdateRegistry of every factory of the current module, in order; FALSE at the
  // first that fails.
  static BOOL UpdateRegistryAll(BOOL bRegister);

 protected:
  CLSID m_clsid;
  AfxCreateObjectFn m_pfnCreate;
  BOOL m_bMultiInstance;
  LPCTSTR m_lpszProgID;
  AFX_MODULE_STATE* m_pModuleState;

 private:
  std::atomic<ULONG> m_refs{0};
};

// Registration flags of AfxOleRegisterControlClass.
#define afxRegDefault 0x0000
#define afxRegInsertable 0x0001
#define afxRegApartmentThreading 0x0002
#define afxRegFreeThreading 0x0004

// Writes a control class's keys: HKEY_CLASSES_ROOT\CLSID\{clsid} (user type name from
// string idTypeName) with InprocServer32 (the module's absolute path, ThreadingModel),
// ProgID, Control, ToolboxBitmap32 ("path, idBitmap"), MiscStatus (aspect 1), TypeLib,
// Version, and Insertable when asked; and the ProgID key with its CLSID.
BOOL AfxOleRegisterControlClass(HINSTANCE hInstance, REFCLSID clsid, LPCTSTR pszProgID,
                                UINT idTypeName, UINT idBitmap, int nRegFlags, DWORD dwMiscStatus,
                                REFGUID tlid, WORD wVerMajor, WORD wVerMinor);
// Writes a plain in-process class: the class key (named typeName) with InprocServer32
// and ProgID, and the ProgID key with its CLSID.
BOOL AfxOleRegisterServerClass(REFCLSID clsid, LPCTSTR pszProgID, LPCTSTR typeName,
                               HINSTANCE hInstance);
// Removes the class key and the ProgID key with everything below them. Keys already
// gone are no failure.
BOOL AfxOleUnregisterClass(REFCLSID clsid, LPCTSTR pszProgID);
// Registers the type library that the module carries as resource "TYPELIB" 1
// (pszFileName: another module file to take it from; pszHelpDir: the help directory,
// by default the module's directory). FALSE when the library is missing, is another
// library than tlid, or cannot be written.
BOOL AfxOleRegisterTypeLib(HINSTANCE hInstance, REFGUID tlid, LPCTSTR pszFileName = nullptr,
                           LPCTSTR pszHelpDir = nullptr);
// Unregisters a type library version (lcid 0: every locale).
BOOL AfxOleUnregisterTypeLib(REFGUID tlid, WORD wVerMajor = 0, WORD wVerMinor = 0, LCID lcid = 0);
