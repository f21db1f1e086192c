// Getting the control: its class by ProgID, registering the VELMORA.OCX installed with the
// program first when the ProgID is unknown, and an instance of it. Every command that
// places controls on a page gets them here, one call per control.
#pragma once

#include <optional>

#include "control/velmora_ids.h"
#include "host/console.h"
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

// The control's class by its ProgID, registering the module installed with the program first when
// the ProgID is unknown; nothing, with the reason told, when it cannot be had.
std::optional<CLSID> ControlClass(const Console& console);

// A new control, or null with the reason told on the console.
platform::ComPtr<IUnknown> CreateControl(const Console& console);

}  // namespace host
