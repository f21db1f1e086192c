#include "host/control_driver.h"

#include <cstdio>
#include <cstring>

#include "host/hresult_text.h"
#include "platform/com/variant_makers.h"
#include "platform/win/codepage.h"
#include "platform/win/msgbox.h"

namespace host {
namespace {

constexpr int kEnglish = 2;

// Takes in the boxes shown while it lives, as UTF-8, instead of showing them.
class BoxCatcher {
 public:
  // The handler appends to the caller's vector, which must outlive this object; answering IDOK at
  // once keeps a box from blocking the call.
  explicit BoxCatcher(std::vector<std::string>* boxes)
      : previous_(
            platform::SetMessageBoxHandler([boxes](HWND, const char* text, const char*, UINT) {
              boxes->push_back(platform::AnsiToUtf8(text != nullptr ? text : ""));
              return IDOK;
            })) {}
  ~BoxCatcher() { platform::SetMessageBoxHandler(std::move(previous_)); }
  BoxCatcher(const BoxCatcher&) = delete;
  BoxCatcher& operator=(const BoxCatcher&) = delete;

 private:
  platform::MessageBoxHandler previous_;
};

// An empty result or another type counts as false, so Expect treats it as a refusal.
bool IsTrue(const VARIANT& v) {
  switch (v.vt) {
    case VT_BOOL:
      return v.boolVal != 0;
    case VT_I2:
      return v.iVal != 0;
    case VT_I4:
      return v.lVal != 0;
    default:
      return false;
  }
}

}  // namespace

ControlDriver::ControlDriver(IDispatch* dispatch, const Console& console)
    : dispatch_(dispatch), console_(console) {}

Result<VARIANT> ControlDriver::Invoke(const char* method, std::vector<VARIANT>& args,
                                      std::vector<std::string>* boxes) {
  std::u16string name(method, method + std::strlen(method));
  LPOLESTR names[] = {name.data()};
  DISPID id = 0;
  HRESULT hr = dispatch_->GetIDsOfNames(GUID_NULL, names, 1, 0, &id);
  VARIANT result;
  VariantInit(&result);
  if (hr == S_OK) {
    std::vector<VARIANT> reversed(args.rbegin(), args.rend());
    DISPPARAMS params = {reversed.data(), nullptr, static_cast<UINT>(reversed.size()), 0};
    BoxCatcher catcher(boxes);
    hr = dispatch_->Invoke(id, GUID_NULL, 0, DISPATCH_METHOD, &params, &result, nullptr, nullptr);
  }
  for (VARIANT& a : args) VariantClear(&a);
  if (hr != S_OK) {
    char why[64];
    std::snprintf(why, sizeof why, ": 0x%08X ", static_cast<unsigned>(hr));
    std::string reason = method;
    reason += why;
    reason += HresultText(hr);
    return Failed(std::move(reason));
  }
  return result;
}

Result<VARIANT> ControlDriver::Call(const char* method, std::vector<VARIANT> args) {
  std::vector<std::string> boxes;
  auto result = Invoke(method, args, &boxes);
  std::string said;
  for (const auto& box : boxes) {
    if (result) {
      console_.Say("%s: %s", method, box.c_str());
    } else {
      // Appended piece by piece: GCC 12 at -O3 takes "x" + std::string for an overlapping copy.
      said += '\n';
      said += method;
      said += ": ";
      said += box;
    }
  }
  if (!result) return Failed(result.failure().reason + said);
  return result;
}

Status ControlDriver::SetLanguage(int language) {
  Status set = Expect("SetLanguageVersion", {platform::variants::I2(static_cast<SHORT>(language))});
  if (set) language_ = language;
  return set;
}

// Gives 0 both when the call fails and when the result is not a VT_I2.
short ControlDriver::ErrorId() {
  std::vector<VARIANT> none;
  std::vector<std::string> boxes;
  const auto id = Invoke("GetErrorID", none, &boxes);
  return id && id->vt == VT_I2 ? id->iVal : 0;
}

std::string ControlDriver::EnglishErrorText(short errorId) {
  std::vector<std::string> boxes;
  std::vector<VARIANT> args = {platform::variants::I2(kEnglish)};
  if (language_ != kEnglish) (void)Invoke("SetLanguageVersion", args, &boxes);
  args = {platform::variants::I2(errorId)};
  (void)Invoke("GetErrorMessage", args, &boxes);  // its text comes as a box
  args = {platform::variants::I2(static_cast<SHORT>(language_))};
  if (language_ != kEnglish) (void)Invoke("SetLanguageVersion", args, &boxes);
  return boxes.empty() ? std::string() : boxes.front();
}

Status ControlDriver::Expect(const char* method, std::vector<VARIANT> args, BoxLanguage language) {
  const short before = ErrorId();
  const bool switchLanguage = language == BoxLanguage::kEnglish && language_ != kEnglish;
  std::vector<std::string> boxes;
  std::vector<VARIANT> switchArgs = {platform::variants::I2(kEnglish)};
  if (switchLanguage) (void)Invoke("SetLanguageVersion", switchArgs, &boxes);
  const auto result = Invoke(method, args, &boxes);
  switchArgs = {platform::variants::I2(static_cast<SHORT>(language_))};
  if (switchLanguage) (void)Invoke("SetLanguageVersion", switchArgs, &boxes);
  if (!result) return result.failure();
  const bool ok = IsTrue(*result);
  VARIANT r = *result;
  VariantClear(&r);
  if (ok) {
    for (const auto& box : boxes) console_.Say("%s: %s", method, box.c_str());
    return {};
  }
  // The reason: a new ErrorId with its text; else what the control's box said.
  const short after = ErrorId();
  const std::string refused = std::string(method) + " refused";
  if (after != 0 && (after != before || boxes.empty())) {
    const std::string text = EnglishErrorText(after);
    return Failed(refused + ": ErrorId " + std::to_string(after) + ": " +
                  (text.empty() ? "(the control has no text for it)" : text));
  }
  if (!boxes.empty()) {
    std::string said;
    for (const auto& box : boxes) {
      if (!said.empty()) said += '\n';
      said += refused;
      said += ": ";
      said += box;
    }
    return Failed(said);
  }
  return Failed(refused + " (the control recorded no ErrorId)");
}

}  // namespace host
