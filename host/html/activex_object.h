// A control as a page's script sees it: an object whose members are the control's,
// found by name through GetIDsOfNames when a script reads them. A member that the
// control's type information lists as a method reads as a function that calls it with
// DISPATCH_METHOD (arguments as script_values.h converts them); any other member the
// control knows is read with DISPATCH_PROPERTYGET. A failed Invoke throws an Error naming
// the method and the HRESULT. Unknown names read as undefined, as in a browser.
//
// The page owns each control through its ControlSlot: releasing the slot releases the
// control, and a script that still holds the object then gets an Error from a call.
#pragma once

#include <memory>
#include <set>
#include <string>

#include "platform/com/com_ptr.h"
#include "platform/com/dispatch.h"

struct js_State;

namespace host::html {

struct ControlSlot {
  platform::ComPtr<IDispatch> dispatch;
  std::string name;          // for messages: the element's id or the ProgID
  bool typed = false;        // the control described its members
  std::set<DISPID> methods;  // the members its type information lists

  // Reads the control's type information (GetTypeInfoCount, GetTypeInfo).
  static std::shared_ptr<ControlSlot> Make(platform::ComPtr<IDispatch> dispatch, std::string name);
  void Release() { dispatch.Reset(); }
};

// Pushes the script object of slot.
void PushControlObject(js_State* J, std::shared_ptr<ControlSlot> slot);

}  // namespace host::html
