// The module object and the class factory of VELMORA.OCX. One of each exists per loaded
// module, built at load with the module's state (velmora_app.cpp).
#pragma once

#include "platform/afx/factory.h"
#include "platform/afx/module.h"

class CVelmoraApp : public COleControlModule {
 public:
  CVelmoraApp();
  // The framework's work only.
  BOOL InitInstance() override;
  int ExitInstance() override;
};

// For the control's class and ProgID (control/velmora_ids.h), the runtime class of
// CVelmoraCtrl, not multi-instance.
class CVelmoraCtrlFactory : public COleObjectFactory {
 public:
  CVelmoraCtrlFactory();
  // Register: both component categories (each defined, then implemented by the class),
  // then the control class. Unregister: the two "implements" entries, then the class.
  // FALSE at the first step that fails; nothing done before it is undone.
  BOOL UpdateRegistry(BOOL bRegister) override;
};

// The module's state, entered by every export.
AFX_MODULE_STATE* VelmoraModuleState();
