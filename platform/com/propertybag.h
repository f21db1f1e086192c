// A property bag held in memory: what a host fills from its stored parameters before
// loading a control, and reads after saving one. Names compare without regard to ASCII case.
#pragma once

#include <string>
#include <vector>

#include "platform/com/com_object.h"
#include "platform/com/com_ptr.h"
#include "platform/com/persist.h"

namespace platform {

class MemoryPropertyBag final : public ComObject<Implements<IPropertyBag, IID_IPropertyBag>> {
 public:
  // A new bag with one reference, held by the result.
  static ComPtr<MemoryPropertyBag> Create();

  HRESULT Read(LPCOLESTR pszPropName, VARIANT* pVar, IErrorLog* pErrorLog) override;
  HRESULT Write(LPCOLESTR pszPropName, VARIANT* pVar) override;

  // Number of properties held.
  size_t Count() const { return items_.size(); }

 private:
  MemoryPropertyBag() = default;
  ~MemoryPropertyBag();
  struct Item {
    std::u16string name;
    VARIANT value;
  };
  Item* Find(std::u16string_view name);

  std::vector<Item> items_;
};

}  // namespace platform
