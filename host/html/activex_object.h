// A control as a page's script sees it: an object whose members are the control's,
// found by name through GetIDsOfNames when a script reads them. A member that the
// control's type information lists as a method reads as a function that calls it with
// DISPATCH_METHOD (arguments as script_values.h converts them); any other member the
// control knows is read with DISPATCH_PROPERTYGET. A failed Invoke throws an Error naming
// the method and the HRESULT. Unknown names read as undefined, as in a browser.
//
// A sited control is also its <object> element, as a browser's object element is: before
// the control's own members come readyState (4 once created and sited), id, name,
// classid, width, height and object (the control alone, without the element's members).
// Calls of a control of our class pass the page's gate (control_gate.h) first.
//
// The page owns each control through its ControlSlot: releasing the slot releases the
// control, and a script that still holds the object then gets an Error from a call.
#pragma once

#include <memory>
#include <optional>
#include <set>
#include <string>

#include "platform/com/com_ptr.h"
#include "platform/com/dispatch.h"

struct js_State;

namespace host::html {

class ControlGate;

// The <object> element a sited control stands in.
struct ObjectElement {
  std::string id;
  std::string name;
  std::string classid;  // as the page wrote it
  int width = 0;
  int height = 0;
};

struct ControlSlot {
  platform::ComPtr<IDispatch> dispatch;
  std::string name;                      // for messages: the element's id or the ProgID
  bool typed = false;                    // the control described its members
  std::set<DISPID> methods;              // the members its type information lists
  std::optional<ObjectElement> element;  // when sited by an <object>
  ControlGate* gate = nullptr;           // when the page's gate watches it
  int gateNumber = 0;

  // Reads the control's type information (GetTypeInfoCount, GetTypeInfo).
  static std::shared_ptr<ControlSlot> Make(platform::ComPtr<IDispatch> dispatch, std::string name);
  void Release() { dispatch.Reset(); }
};

// Pushes the script object of slot; bare: the control alone, without its element.
void PushControlObject(js_State* J, std::shared_ptr<ControlSlot> slot, bool bare = false);
// Pushes the element of an <object> whose control could not be created (readyState 0).
void PushFailedObject(js_State* J, const ObjectElement& element);

}  // namespace host::html
