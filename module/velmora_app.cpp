// VELMORA.OCX: its state, module object, class factory and the four exports.
#include "module/velmora_app.h"

#include "control/velmora_ctrl.h"
#include "control/velmora_ids.h"
#include "module/category_helper.h"
#include "module/type_info_cache.h"
#include "module/velmora_ids.h"

namespace {

// Built in this order at load and destroyed in reverse at unload (one translation unit).
AFX_MODULE_STATE g_moduleState;
CVelmoraApp theApp;
CVelmoraCtrlFactory g_factory;
// Declared after the state, the app and the factory, so its destructor runs before theirs and the
// shutdown still finds all three alive.
struct ShutdownAtUnload {
  ~ShutdownAtUnload() { AfxModuleShutdown(&g_moduleState); }
} g_shutdown;

// The bool exists to carry its initialiser, which runs at load, before a host can call an export.
// Only a function pointer is handed over here; the type info itself is made when first asked for.
const bool g_typeInfoConnected = [] {
  CVelmoraCtrl::SetTypeInfoProvider(&module::CachedTypeInfo);
  return true;
}();

// Enters the module's state and makes sure its start-up has run.
struct ModuleEntry {
  // The member is built before the body runs, so the module's state is already current during the
  // start-up call. It is left again when the entry goes out of scope.
  ModuleEntry() : state(&g_moduleState) {
    AfxModuleStartup(&g_moduleState, reinterpret_cast<const void*>(&VelmoraModuleState));
  }
  AFX_MAINTAIN_STATE state;
};

}  // namespace

AFX_MODULE_STATE* VelmoraModuleState() {
  return &g_moduleState;
}

CVelmoraApp::CVelmoraApp() : COleControlModule(&g_moduleState) {}
BOOL CVelmoraApp::InitInstance() {
  return COleControlModule::InitInstance();
}
int CVelmoraApp::ExitInstance() {
  return COleControlModule::ExitInstance();
}

CVelmoraCtrlFactory::CVelmoraCtrlFactory()
    : COleObjectFactory(&g_moduleState, control::CLSID_Velmora, &AfxCreateObject<CVelmoraCtrl>,
                        FALSE, control::kProgId) {}

BOOL CVelmoraCtrlFactory::UpdateRegistry(BOOL bRegister) {
  if (bRegister) {
    // The chain stops at the first failure, and each category is created before the class is
    // listed in it.
    if (FAILED(module::CreateComponentCategory(module::kCatidSafeForScripting,
                                               module::kSafeForScriptingText)) ||
        FAILED(module::RegisterCLSIDInCategory(m_clsid, module::kCatidSafeForScripting)) ||
        FAILED(module::CreateComponentCategory(module::kCatidSafeForInitializing,
                                               module::kSafeForInitializingText)) ||
        FAILED(module::RegisterCLSIDInCategory(m_clsid, module::kCatidSafeForInitializing))) {
      return FALSE;
    }
    return AfxOleRegisterControlClass(
        AfxGetInstanceHandle(), m_clsid, m_lpszProgID, module::kIdsTypeName, module::kIdbToolbox,
        afxRegApartmentThreading, control::kMiscStatus, control::LIBID_VELMORALib,
        control::kTypeLibMajor, control::kTypeLibMinor);
  }
  // Only this class's entries are removed; the categories themselves stay, as other controls on
  // the machine may be listed in them.
  if (FAILED(module::UnRegisterCLSIDInCategory(m_clsid, module::kCatidSafeForScripting)) ||
      FAILED(module::UnRegisterCLSIDInCategory(m_clsid, module::kCatidSafeForInitializing))) {
    return FALSE;
  }
  return AfxOleUnregisterClass(m_clsid, m_lpszProgID);
}

extern "C" {

// The cache's own reference does not block unloading: with the probe the count is 2, while one
// host reference makes it 3 and gives S_FALSE. Otherwise the framework's test decides.
HRESULT DllCanUnloadNow() {
  ModuleEntry entry;
  // A type info handed out reads the module's data.
  if (module::TypeInfoHeldOutside()) return S_FALSE;
  return AfxDllCanUnloadNow();
}

HRESULT DllGetClassObject(REFCLSID rclsid, REFIID riid, void** ppv) {
  ModuleEntry entry;
  return AfxDllGetClassObject(rclsid, riid, ppv);
}

HRESULT DllRegisterServer() {
  ModuleEntry entry;
  // The type library goes first, and the error code tells which half failed. After SELFREG_E_CLASS
  // the library stays registered.
  if (!AfxOleRegisterTypeLib(AfxGetInstanceHandle(), control::LIBID_VELMORALib)) {
    return SELFREG_E_TYPELIB;
  }
  if (!COleObjectFactory::UpdateRegistryAll(TRUE)) return SELFREG_E_CLASS;
  return S_OK;
}

HRESULT DllUnregisterServer() {
  ModuleEntry entry;
  // As in registration, the type library comes first, so a failure here returns before any class
  // entry is touched.
  if (!AfxOleUnregisterTypeLib(control::LIBID_VELMORALib, control::kTypeLibMajor,
                               control::kTypeLibMinor, 0)) {
    return SELFREG_E_TYPELIB;
  }
  if (!COleObjectFactory::UpdateRegistryAll(FALSE)) return SELFREG_E_CLASS;
  return S_OK;
}

}  // extern "C"
