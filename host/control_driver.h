// A sited control driven by its method names through IDispatch, as a script host drives
// it. Message boxes that the control shows during a call are taken in by the host and told
// on the console; a refused method is told with its name and, where the control recorded
// one, its ErrorId with the English text.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "host/console.h"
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
  bool SetLanguage(int language);

  // Calls method with args in their natural order (cleared afterwards). Its result, or
  // nothing when the call itself failed (told).
  std::optional<VARIANT> Call(const char* method, std::vector<VARIANT> args = {});
  // A BOOL method: true when it answered TRUE; a refusal is told.
  bool Expect(const char* method, std::vector<VARIANT> args = {},
              BoxLanguage boxes = BoxLanguage::kAsSet);

 private:
  std::optional<VARIANT> Invoke(const char* method, std::vector<VARIANT>& args,
                                std::vector<std::string>* boxes);
  short ErrorId();
  std::string EnglishErrorText(short errorId);

  IDispatch* dispatch_;
  const Console& console_;
  int language_ = 1;  // the control's language at load
};

}  // namespace host
