/*
 * Fills an in-memory bag with the page's parameters as text and passes reads and writes on to it,
 * recording each name read on the way.
 */
#include "host/html/param_bag.h"

#include "platform/com/variant_makers.h"
#include "platform/win/codepage.h"

namespace host::html {
namespace {

std::string Lower(std::string text) {
  // Only ASCII letters change, so the bytes of longer UTF-8 characters stay intact.
  for (char& c : text) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
  return text;
}

}  // namespace

platform::ComPtr<ParamBag> ParamBag::Create(
    const std::vector<std::pair<std::string, std::string>>& params) {
  auto bag = platform::ComPtr<ParamBag>::Adopt(new ParamBag());
  bag->values_ = platform::MemoryPropertyBag::Create();
  for (const auto& [name, value] : params) {
    const std::u16string wide = platform::Utf8ToUtf16(name);
    VARIANT v = platform::variants::Utf8Str(value);
    bag->values_->Write(wide.c_str(), &v);
    VariantClear(&v);
  }
  return bag;
}

HRESULT ParamBag::Read(LPCOLESTR pszPropName, VARIANT* pVar, IErrorLog* pErrorLog) {
  // Noted before the lookup, so a name counts as asked for even when the page gave no such
  // parameter.
  if (pszPropName != nullptr) asked_.insert(Lower(platform::Utf16ToUtf8(pszPropName)));
  return values_->Read(pszPropName, pVar, pErrorLog);
}

HRESULT ParamBag::Write(LPCOLESTR pszPropName, VARIANT* pVar) {
  return values_->Write(pszPropName, pVar);
}

bool ParamBag::Asked(const std::string& name) const {
  return asked_.count(Lower(name)) > 0;
}

}  // namespace host::html
