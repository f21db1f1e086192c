// Calls through IDispatch as a script host makes them: the arguments given first to last
// and reversed into rgvarg, as COM wants them, the result and the argument error kept.
#pragma once

#include <initializer_list>
#include <string>

#include "platform/com/dispatch.h"
#include "platform/com/variant.h"
#include "tests/support/variants.h"

namespace velmora::test {

// The outcome of one Invoke; owns its result.
struct CallResult {
  HRESULT hr = S_OK;
  VARIANT result{};
  UINT argErr = 0;
  CallResult();
  CallResult(const CallResult&) = delete;
  CallResult(CallResult&& other) noexcept;
  ~CallResult();
};

// Invoke with DISPATCH_METHOD (or flags); args in parameter order.
CallResult Invoke(IDispatch* disp, DISPID id, std::initializer_list<Arg> args,
                  WORD flags = DISPATCH_METHOD);
// The id GetIDsOfNames gives a name, and its HRESULT.
HRESULT IdOfName(IDispatch* disp, const std::u16string& name, DISPID* id);
// Looks the name up, then invokes it, as a script host does.
CallResult InvokeByName(IDispatch* disp, const std::u16string& name,
                        std::initializer_list<Arg> args);

}  // namespace velmora::test
