// The property bag a sited control is loaded from, holding the <param name= value=>
// children of its <object> as the page gives them (text), and noting which names the
// control asked for, so that the page host can say which parameters went unused.
#pragma once

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/com/com_object.h"
#include "platform/com/com_ptr.h"
#include "platform/com/persist.h"
#include "platform/com/propertybag.h"

namespace host::html {

class ParamBag final
    : public platform::ComObject<platform::Implements<IPropertyBag, IID_IPropertyBag>> {
 public:
  static platform::ComPtr<ParamBag> Create(
      const std::vector<std::pair<std::string, std::string>>& params);

  HRESULT Read(LPCOLESTR pszPropName, VARIANT* pVar, IErrorLog* pErrorLog) override;
  HRESULT Write(LPCOLESTR pszPropName, VARIANT* pVar) override;

  // Whether the control asked for name (any ASCII case).
  bool Asked(const std::string& name) const;

 private:
  ParamBag() = default;
  ~ParamBag() override = default;

  platform::ComPtr<platform::MemoryPropertyBag> values_;
  std::set<std::string> asked_;  // lower case
};

}  // namespace host::html
