// Category registration over ICatRegister.
#include "module/category_helper.h"

#include <algorithm>

#include "platform/com/activation.h"

namespace module {

namespace {

// Creates the manager, runs fn on it and releases it whatever fn returned; the result is fn's, or
// the creation's when that failed. fn is a plain function pointer, so the lambdas passed in cannot
// capture and get their data through arg. arg needs to live only until this returns.
HRESULT WithManager(HRESULT (*fn)(ICatRegister*, const void*), const void* arg) {
  ICatRegister* manager = nullptr;
  HRESULT hr = CoCreateInstance(CLSID_StdComponentCategoriesMgr, nullptr, CLSCTX_INPROC_SERVER,
                                IID_ICatRegister, reinterpret_cast<void**>(&manager));
  if (FAILED(hr)) return hr;
  if (manager == nullptr) return E_UNEXPECTED;
  hr = fn(manager, arg);
  manager->Release();
  return hr;
}

// Carries both ids through WithManager's single pointer.
struct ClassAndCategory {
  CLSID clsid;
  CATID catid;
};

}  // namespace

HRESULT CreateComponentCategory(REFCATID catid, const char16_t* description) {
  if (description == nullptr) return E_INVALIDARG;
  CATEGORYINFO info{};
  info.catid = catid;
  info.lcid = 0x0409;
  size_t len = 0;
  while (description[len] != 0) ++len;
  // Leaves room for the terminating zero, which is written after the copy.
  len = std::min<size_t>(len, std::size(info.szDescription) - 1);
  std::copy(description, description + len, info.szDescription);
  info.szDescription[len] = 0;
  return WithManager(
      [](ICatRegister* m, const void* a) {
        // The method takes a non-const pointer, hence the cast; info itself is not a const object.
        return m->RegisterCategories(
            1, const_cast<CATEGORYINFO*>(static_cast<const CATEGORYINFO*>(a)));
      },
      &info);
}

HRESULT RegisterCLSIDInCategory(REFCLSID clsid, REFCATID catid) {
  const ClassAndCategory arg{clsid, catid};
  return WithManager(
      [](ICatRegister* m, const void* a) {
        const auto* cc = static_cast<const ClassAndCategory*>(a);
        // A one-element copy, as the method wants a non-const array and arg is const.
        CATID ids[1] = {cc->catid};
        return m->RegisterClassImplCategories(cc->clsid, 1, ids);
      },
      &arg);
}

// Takes away the class's mark only; the category itself stays registered.
HRESULT UnRegisterCLSIDInCategory(REFCLSID clsid, REFCATID catid) {
  const ClassAndCategory arg{clsid, catid};
  return WithManager(
      [](ICatRegister* m, const void* a) {
        const auto* cc = static_cast<const ClassAndCategory*>(a);
        CATID ids[1] = {cc->catid};
        return m->UnRegisterClassImplCategories(cc->clsid, 1, ids);
      },
      &arg);
}

}  // namespace module
