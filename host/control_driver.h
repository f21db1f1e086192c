// A sited control driven by its method names through IDispatch, as a script host drives
// it. Message boxes that the control shows during a call that succeeds are taken in by the
// host and told on the console; a call that fails gives its reason instead: the method's
// name and, where the control recorded one, its ErrorId with the English text, else what
// its boxes said.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "host/console.h"
#include "host/result.h"
#include "platform/com/dispatch.h"
#include "platform/com/variant.h"

namespace host {

// Which language the boxes that a call may show are in.
enum class BoxLanguage {
  kAsSet,    // the control's language, as the command set it
  kEnglish,  // English for this call, so that what the user reads is in one language
};

class ControlDriver {
 public:
  ControlDriver(IDispatch* dispatch, const Console& console);

  const Console& console() const { return console_; }

  // SetLanguageVersion, remembered for the calls that switch to English and back.
  Status SetLanguage(int language);

  // Calls method with args in their natural order (cleared afterwards): its result, or why
  // the call itself failed.
  Result<VARIANT> Call(const char* method, std::vector<VARIANT> args = {});
  // A BOOL method: done when it answered TRUE, else why it refused.
  Status Expect(const char* method, std::vector<VARIANT> args = {},
                BoxLanguage boxes = BoxLanguage::kAsSet);

 private:
  Result<VARIANT> Invoke(const char* method, std::vector<VARIANT>& args,
                         std::vector<std::string>* boxes);
  short ErrorId();
  std::string EnglishErrorText(short errorId);

  IDispatch* dispatch_;
  const Console& console_;
  int language_ = 1;  // the control's language at load
};

}  // namespace host
