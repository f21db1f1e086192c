/*
 * Makes IDispatch calls from C++ argument lists. InvokeByName looks up the id and passes it to
 * Invoke, which returns the HRESULT, result and argument error in a CallResult that clears its
 * VARIANT when destroyed.
 */
#include "tests/support/dispatch_call.h"

#include <vector>

namespace velmora::test {

CallResult::CallResult() {
  VariantInit(&result);
}
// The VARIANT is copied bitwise, then the source is reset to empty. Without the reset both
// destructors would free the same string or interface.
CallResult::CallResult(CallResult&& other) noexcept : hr(other.hr), argErr(other.argErr) {
  result = other.result;
  VariantInit(&other.result);
}
CallResult::~CallResult() {
  VariantClear(&result);
}

CallResult Invoke(IDispatch* disp, DISPID id, std::initializer_list<Arg> args, WORD flags) {
  std::vector<VARIANTARG> reversed;
  // Inserting at the front reverses the order: 1, 2, 3 becomes 3, 2, 1.
  for (const Arg& a : args) reversed.insert(reversed.begin(), a.get());
  DISPPARAMS params{reversed.data(), nullptr, static_cast<UINT>(reversed.size()), 0};
  CallResult out;
  out.hr = disp->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, flags, &params, &out.result, nullptr,
                        &out.argErr);
  return out;
}

HRESULT IdOfName(IDispatch* disp, const std::u16string& name, DISPID* id) {
  // GetIDsOfNames takes pointers to non-const characters, hence the writable copy.
  std::u16string copy = name;
  LPOLESTR names[] = {copy.data()};
  return disp->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, id);
}

CallResult InvokeByName(IDispatch* disp, const std::u16string& name,
                        std::initializer_list<Arg> args) {
  DISPID id = DISPID_UNKNOWN;
  const HRESULT hr = IdOfName(disp, name, &id);
  // A failed lookup is reported in hr with an empty result, and nothing is invoked.
  if (FAILED(hr)) {
    CallResult failed;
    failed.hr = hr;
    return failed;
  }
  return Invoke(disp, id, args);
}

}  // namespace velmora::test
