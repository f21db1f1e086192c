// Getting the control: its class by ProgID, registering the VELMORA.OCX installed with the
// program first when the ProgID is unknown, and an instance of it. Every command that
// places controls on a page gets them here, one call per control.
//
// The registry names the module that is loaded: one that other users could change is not
// used at all, a registered module that is gone is told with its path and the mend, and
// a module that is not the one installed with the program is told once (it may be an older build).
#pragma once

#include <optional>
#include <string>

#include "control/velmora_ids.h"
#include "host/console.h"
#include "host/result.h"
#include "platform/com/com_ptr.h"
#include "platform/com/guid.h"

namespace host {

// The control's ProgID.
inline constexpr const char* kControlProgId = control::kProgId;

// COM for the calling thread, for the life of the object.
class ComScope {
 public:
  ComScope();
  ~ComScope();
  ComScope(const ComScope&) = delete;
  ComScope& operator=(const ComScope&) = delete;
};

// The control's class by its ProgID, registering the module installed with the program first
// when
// the ProgID is unknown. Notes (a module registered that is not the one installed
// with the program) go to the console.
Result<CLSID> FindControlClass(const Console& console);
// The same, with the failure told on the console: nothing when the class cannot be had.
std::optional<CLSID> ControlClass(const Console& console);

struct Control {
  platform::ComPtr<IUnknown> object;
  std::string module;  // the module it came from, as the registry names it
};

// A new control, or why there is none.
Result<Control> CreateControl(const Console& console);

}  // namespace host
