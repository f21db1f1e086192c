/*
 * Presents COM controls to mujs as objects whose members are looked up when a script reads them.
 * Has answers from the <object> element first, then Member asks the control: a method becomes a
 * function bound to its DISPID, anything else is read on the spot. Such a function runs
 * MethodFunction and CallMethod, which convert the arguments, pass the gate if there is one,
 * Invoke, and convert the result back. The page, the script objects and the functions share one
 * ControlSlot, so emptying its dispatch cuts them all off together. Failures travel as text in a
 * caller's buffer and become script errors last, because mujs throws with longjmp.
 */
#include "host/html/activex_object.h"

#include <mujs.h>

#include <cstdio>
#include <cstring>
#include <optional>
#include <vector>

#include "host/hresult_text.h"
#include "host/html/control_gate.h"
#include "host/html/script_engine.h"
#include "host/html/script_host.h"
#include "host/html/script_values.h"
#include "platform/com/typeinfo.h"
#include "platform/win/codepage.h"

namespace host::html {
namespace {

constexpr char kControlTag[] = "ActiveXObject";

// Owned by the script object's userdata. Its share of the slot keeps the slot alive after the page
// has dropped it; bare hides the element's members.
struct ControlRef {
  std::shared_ptr<ControlSlot> slot;
  bool bare;
};

constexpr char kFailedTag[] = "ObjectElement";

// Bound to a function value when the member is read. The DISPID saves a second name lookup, and
// the shared slot lets a function a script has stored notice a later release.
struct MethodRef {
  std::shared_ptr<ControlSlot> slot;
  DISPID id;
  std::string name;
};

// GetIDsOfNames takes writable wide strings, hence the local copy. Any result but S_OK counts as
// an unknown name.
std::optional<DISPID> IdOf(IDispatch* dispatch, const char* name) {
  std::u16string wide = platform::Utf8ToUtf16(name);
  LPOLESTR names[] = {wide.data()};
  DISPID id = DISPID_UNKNOWN;
  if (dispatch->GetIDsOfNames(GUID_NULL, names, 1, 0, &id) != S_OK) return std::nullopt;
  return id;
}

// With E_FAIL the text begins "RecvVideo failed: 0x80004005"; a text longer than size is cut but
// still terminated.
void Describe(char* out, size_t size, const std::string& method, HRESULT hr) {
  std::snprintf(out, size, "%s failed: 0x%08X %s", method.c_str(), static_cast<unsigned>(hr),
                HresultText(hr).c_str());
}

// Calls the method with the arguments at 1..argc and pushes its result; false with the
// reason in error when the call failed.
bool CallMethod(js_State* J, const MethodRef& method, int argc, char* error, size_t size) {
  if (!method.slot->dispatch) {
    std::snprintf(error, size, "%s: the control %s has been released", method.name.c_str(),
                  method.slot->name.c_str());
    return false;
  }
  // COM takes them last first.
  std::vector<VARIANT> args;
  for (int i = argc; i >= 1; --i) args.push_back(ArgumentFromScript(J, i));
  DISPPARAMS params = {args.data(), nullptr, static_cast<UINT>(args.size()), 0};
  VARIANT result;
  VariantInit(&result);
  ControlGate* gate = method.slot->gate;
  // The gate counts arguments as the script wrote them: for f(a, b) args is {b, a} and this is {a,
  // b}. The copies are shallow, so args must not be cleared before After has read them.
  const std::vector<VARIANT> inOrder(args.rbegin(), args.rend());
  // A refusal is an ordinary return for the script: the gate has put the method's refusing value
  // in result and the control is not called.
  if (gate != nullptr && !gate->Before(method.slot->gateNumber, method.name, inOrder, &result)) {
    for (VARIANT& a : args) VariantClear(&a);
    PushResult(J, result);
    VariantClear(&result);
    return true;
  }
  // The control's own reference for the call: a script run meanwhile may release it.
  platform::ComPtr<IDispatch> dispatch = method.slot->dispatch;
  const HRESULT hr = dispatch->Invoke(method.id, GUID_NULL, 0, DISPATCH_METHOD, &params, &result,
                                      nullptr, nullptr);
  if (hr == S_OK && gate != nullptr)
    gate->After(method.slot->gateNumber, method.name, inOrder, result);
  for (VARIANT& a : args) VariantClear(&a);
  if (hr != S_OK) {
    Describe(error, size, method.name, hr);
    return false;
  }
  PushResult(J, result);
  VariantClear(&result);
  return true;
}

// Index 0 of the stack is "this": for f(a, b) the top is 3 and argc is 2.
void MethodFunction(js_State* J) {
  const int argc = js_gettop(J) - 1;
  // Objects become their text first: that may run script, which may throw.
  for (int i = 1; i <= argc; ++i) {
    if (!js_isprimitive(J, i)) {
      js_pushstring(J, js_tostring(J, i));
      js_replace(J, i);
    }
  }
  // Outside the block on purpose: the throw must wait until waiting has been destroyed, since a
  // longjmp would skip its destructor.
  char error[256];
  bool ok;
  {
    const auto* method = static_cast<const MethodRef*>(js_currentfunctiondata(J));
    // The control's time (a modal view, the person deciding) is not the script's.
    const ScriptEngine::Outside waiting(static_cast<ScriptHost*>(js_getcontext(J))->engine());
    ok = CallMethod(J, *method, argc, error, sizeof error);
  }
  if (!ok) ThrowScriptError(J, error);
}

// Pushes the value of a member that is not a method; false with the reason when it fails.
bool GetProperty(js_State* J, ControlSlot& slot, DISPID id, const char* name, char* error,
                 size_t size) {
  DISPPARAMS none = {nullptr, nullptr, 0, 0};
  VARIANT result;
  VariantInit(&result);
  platform::ComPtr<IDispatch> dispatch = slot.dispatch;
  const HRESULT hr =
      dispatch->Invoke(id, GUID_NULL, 0, DISPATCH_PROPERTYGET, &none, &result, nullptr, nullptr);
  if (hr != S_OK) {
    Describe(error, size, name, hr);
    return false;
  }
  PushResult(J, result);
  VariantClear(&result);
  return true;
}

// kNone lets the name read as undefined; kFailed means the control knows the member but could not
// give its value. Only kPushed leaves something on the stack.
enum class Lookup { kNone, kPushed, kFailed };

Lookup Member(js_State* J, const std::shared_ptr<ControlSlot>& slot, const char* name, char* error,
              size_t size) {
  if (!slot->dispatch) return Lookup::kNone;
  const auto id = IdOf(slot->dispatch.Get(), name);
  if (!id) return Lookup::kNone;
  // Without type information nothing tells a method from a property, so every name the control
  // knows reads as a function.
  if (!slot->typed || slot->methods.count(*id) > 0) {
    // Each read makes a new function with a MethodRef of its own, deleted when mujs collects it;
    // two reads of one method are therefore not === to each other.
    auto* method = new MethodRef{slot, *id, name};
    js_newcfunctionx(J, &MethodFunction, name, 0, method,
                     [](js_State*, void* p) { delete static_cast<MethodRef*>(p); });
    return Lookup::kPushed;
  }
  return GetProperty(J, *slot, *id, name, error, size) ? Lookup::kPushed : Lookup::kFailed;
}

bool Is(const char* a, const char* b) {
  return std::strcmp(a, b) == 0;
}

// The <object> element's own members; false for any other name.
bool ElementMember(js_State* J, const ObjectElement& e, int readyState, const char* name) {
  if (Is(name, "readyState")) {
    js_pushnumber(J, readyState);
  } else if (Is(name, "id")) {
    js_pushstring(J, e.id.c_str());
  } else if (Is(name, "name")) {
    js_pushstring(J, e.name.c_str());
  } else if (Is(name, "classid")) {
    js_pushstring(J, e.classid.c_str());
  } else if (Is(name, "width")) {
    js_pushnumber(J, e.width);
  } else if (Is(name, "height")) {
    js_pushnumber(J, e.height);
  } else if (Is(name, "tagName")) {
    js_pushstring(J, "OBJECT");
  } else {
    return false;
  }
  return true;
}

// Called by mujs on a property read: 1 means a value was pushed, 0 sends the lookup on to the
// prototype.
int Has(js_State* J, void* p, const char* name) {
  char error[256];
  Lookup found;
  {
    const auto* ref = static_cast<ControlRef*>(p);
    const auto& slot = ref->slot;
    // The element's members hide the control's of the same name; through "object" a script still
    // reaches those.
    if (!ref->bare && slot->element) {
      if (ElementMember(J, *slot->element, 4, name)) return 1;
      if (Is(name, "object")) {
        PushControlObject(J, slot, true);
        return 1;
      }
    }
    found = Member(J, slot, name, error, sizeof error);
  }
  if (found == Lookup::kFailed) ThrowScriptError(J, error);
  return found == Lookup::kPushed ? 1 : 0;
}

}  // namespace

// dispatch must not be null. Each early return leaves typed false, which Member treats as "all
// functions".
std::shared_ptr<ControlSlot> ControlSlot::Make(platform::ComPtr<IDispatch> dispatch,
                                               std::string name) {
  auto slot = std::make_shared<ControlSlot>();
  slot->dispatch = std::move(dispatch);
  slot->name = std::move(name);
  UINT count = 0;
  platform::ComPtr<ITypeInfo> info;
  if (slot->dispatch->GetTypeInfoCount(&count) != S_OK || count == 0 ||
      slot->dispatch->GetTypeInfo(0, 0, info.Put()) != S_OK || !info)
    return slot;
  platform::ComPtr<ITypeInfoData> data;
  if (info.As(IID_ITypeInfoData, &data) != S_OK) return slot;
  const platform::typelib::TypeData* type = data->GetTypeData();
  if (type == nullptr) return slot;
  for (uint16_t i = 0; i < type->funcCount; ++i) slot->methods.insert(type->funcs[i].memid);
  slot->typed = true;
  return slot;
}

void PushFailedObject(js_State* J, const ObjectElement& element) {
  // A copy, because the caller's element may be gone long before the script object is.
  auto* copy = new ObjectElement(element);
  // js_newuserdatax takes its prototype from the top of the stack and replaces it with the
  // userdata.
  js_newobject(J);
  js_newuserdatax(
      J, kFailedTag, copy,
      [](js_State* J, void* p, const char* name) -> int {
        if (ElementMember(J, *static_cast<const ObjectElement*>(p), 0, name)) return 1;
        if (!Is(name, "object")) return 0;
        js_pushnull(J);
        return 1;
      },
      nullptr, nullptr, [](js_State*, void* p) { delete static_cast<ObjectElement*>(p); });
}

void PushControlObject(js_State* J, std::shared_ptr<ControlSlot> slot, bool bare) {
  auto* ref = new ControlRef{std::move(slot), bare};
  js_newobject(J);  // its prototype: Object's
  js_newuserdatax(J, kControlTag, ref, &Has, nullptr, nullptr,
                  [](js_State*, void* p) { delete static_cast<ControlRef*>(p); });
}

}  // namespace host::html
