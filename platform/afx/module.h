// The module object and module state of the control framework.
//
// Every in-process module (VELMORA.OCX) has one AFX_MODULE_STATE: its instance handle,
// its class factories, and the count of its live objects and locks that decides
// DllCanUnloadNow. The module defines the state itself and enters it at each export
// with AFX_MANAGE_STATE, so that framework calls inside act for that module.
#pragma once

#include <atomic>
#include <vector>

#include "platform/com/guid.h"
#include "platform/com/hresult.h"
#include "platform/win/types.h"

class COleObjectFactory;
class COleControlModule;

struct AFX_MODULE_STATE {
  HINSTANCE m_hCurrentInstanceHandle = nullptr;
  HINSTANCE m_hCurrentResourceHandle = nullptr;
  COleControlModule* m_pCurrentWinApp = nullptr;
  std::vector<COleObjectFactory*> m_factoryList;  // in construction order
  std::atomic<long> m_nObjectCount{0};            // live objects plus server locks
  bool m_bStarted = false;                        // InitInstance has run
};

// The state in force on this thread: the one entered last, else the process's own.
AFX_MODULE_STATE* AfxGetModuleState();

// Enters a module state for a scope (AFX_MANAGE_STATE).
class AFX_MAINTAIN_STATE {
 public:
  explicit AFX_MAINTAIN_STATE(AFX_MODULE_STATE* state);
  ~AFX_MAINTAIN_STATE();
  AFX_MAINTAIN_STATE(const AFX_MAINTAIN_STATE&) = delete;
  AFX_MAINTAIN_STATE& operator=(const AFX_MAINTAIN_STATE&) = delete;

 private:
  AFX_MODULE_STATE* previous_;
};
#define AFX_MANAGE_STATE(p) AFX_MAINTAIN_STATE _afxModuleStateGuard(p)

// The module object: one per module, its start-up and shut-down.
class COleControlModule {
 public:
  // Registers itself as the module's application object; state outlives it.
  explicit COleControlModule(AFX_MODULE_STATE* state);
  virtual ~COleControlModule();
  COleControlModule(const COleControlModule&) = delete;
  COleControlModule& operator=(const COleControlModule&) = delete;

  virtual BOOL InitInstance() { return TRUE; }
  virtual int ExitInstance() { return 0; }
  AFX_MODULE_STATE* GetModuleState() const { return m_pModuleState; }

 private:
  AFX_MODULE_STATE* m_pModuleState;
};

// Sets the module's instance handle (the module containing address) and runs the
// application's InitInstance once. Every export calls it inside AFX_MANAGE_STATE.
BOOL AfxModuleStartup(AFX_MODULE_STATE* state, const void* addressInModule);
// Runs ExitInstance when startup ran; the module calls it as it unloads.
void AfxModuleShutdown(AFX_MODULE_STATE* state);

HINSTANCE AfxGetInstanceHandle();
HINSTANCE AfxGetResourceHandle();
COleControlModule* AfxGetApp();

// A live object or server lock of the current module.
void AfxOleLockApp();
void AfxOleUnlockApp();
// S_OK when the current module has no live object and no lock, else S_FALSE.
HRESULT AfxDllCanUnloadNow();
// The class object of the current module's factory for rclsid, asked for riid;
// CLASS_E_CLASSNOTAVAILABLE when the module has no factory for that class.
HRESULT AfxDllGetClassObject(REFCLSID rclsid, REFIID riid, void** ppv);
