/*
 * Keeps properties as a list of names with VARIANT values that the bag owns. Write stores a copy
 * of the caller's value, Read hands out a copy or a converted one, and the destructor clears what
 * is left. Both find names by a linear search that ignores ASCII case, so writing "Color" after
 * "color" replaces the value and keeps the first spelling.
 */
#include "platform/com/propertybag.h"

#include <new>

namespace platform {

namespace {

char16_t FoldAscii(char16_t c) {
  return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c - u'A' + u'a') : c;
}

bool SameName(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (FoldAscii(a[i]) != FoldAscii(b[i])) return false;
  }
  return true;
}

}  // namespace

ComPtr<MemoryPropertyBag> MemoryPropertyBag::Create() {
  // A new object already counts its creator's reference. Adopt takes that one over; ComPtr's
  // pointer constructor would add a second, and the bag would never be deleted.
  return ComPtr<MemoryPropertyBag>::Adopt(new MemoryPropertyBag());
}

MemoryPropertyBag::~MemoryPropertyBag() {
  for (Item& item : items_) VariantClear(&item.value);
}

MemoryPropertyBag::Item* MemoryPropertyBag::Find(std::u16string_view name) {
  for (Item& item : items_) {
    if (SameName(item.name, name)) return &item;
  }
  return nullptr;
}

HRESULT MemoryPropertyBag::Read(LPCOLESTR pszPropName, VARIANT* pVar, IErrorLog* pErrorLog) {
  if (pszPropName == nullptr || pVar == nullptr) return E_POINTER;
  Item* item = Find(pszPropName);
  if (item == nullptr) return E_INVALIDARG;
  const VARTYPE wanted = pVar->vt;
  VARIANT out;
  VariantInit(&out);
  // The result is built in a local, so a failed conversion leaves the caller's variant as it was.
  const HRESULT hr = wanted == VT_EMPTY ? VariantCopy(&out, &item->value)
                                        : VariantChangeType(&out, &item->value, 0, wanted);
  if (FAILED(hr)) {
    if (pErrorLog != nullptr) {
      EXCEPINFO info{};
      info.scode = hr;
      pErrorLog->AddError(pszPropName, &info);
    }
    return hr;
  }
  // The caller's variant carries only the type it asks for; it owns nothing yet.
  *pVar = out;
  return S_OK;
}

HRESULT MemoryPropertyBag::Write(LPCOLESTR pszPropName, VARIANT* pVar) {
  if (pszPropName == nullptr || pVar == nullptr) return E_POINTER;
  VARIANT copy;
  VariantInit(&copy);
  // Copying comes before the old value is cleared, so a failed copy leaves the stored property
  // intact.
  if (const HRESULT hr = VariantCopyInd(&copy, pVar); FAILED(hr)) return hr;
  if (Item* item = Find(pszPropName)) {
    VariantClear(&item->value);
    item->value = copy;
    return S_OK;
  }
  try {
    items_.push_back(Item{pszPropName, copy});
  } catch (const std::bad_alloc&) {
    // The list did not take the item, so the copy is still owned here.
    VariantClear(&copy);
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

}  // namespace platform
