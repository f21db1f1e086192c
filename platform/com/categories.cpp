// The built-in component categories manager.
#include "platform/com/categories.h"

#include <cstdio>
#include <string>

#include "platform/com/activation.h"
#include "platform/com/com_object.h"
#include "platform/com/registry.h"
#include "platform/win/codepage.h"

namespace {

constexpr char kCategoriesKey[] = "Component Categories\\";

// With "Required Categories" this gives CLSID\{clsid}\Required Categories, the parent of one
// subkey per category.
std::string ClassKey(REFCLSID clsid, const char* which) {
  return "CLSID\\" + platform::GuidToString(clsid) + "\\" + which;
}

// Wraps a Win32 status as a failed HRESULT: status 5 becomes 0x80070005. Only the low 16 bits of
// the status survive.
HRESULT FromStatus(LSTATUS s) {
  return s == ERROR_SUCCESS ? S_OK
                            : static_cast<HRESULT>(0x80070000u | (static_cast<DWORD>(s) & 0xFFFFu));
}

// The key's existence is the whole record, so no value is written. The handle is open only on
// success and is closed at once.
HRESULT SetDefaultlessKey(const std::string& path) {
  HKEY key = nullptr;
  const LSTATUS s = RegCreateKeyA(HKEY_CLASSES_ROOT, path.c_str(), &key);
  if (s == ERROR_SUCCESS) RegCloseKey(key);
  return FromStatus(s);
}

// Stops at the first failure and leaves the keys made so far. A null array is fine when count is
// 0.
HRESULT RegisterClassCategories(REFCLSID clsid, const char* which, ULONG count, CATID ids[]) {
  if (count > 0 && ids == nullptr) return E_POINTER;
  for (ULONG i = 0; i < count; ++i) {
    const HRESULT hr =
        SetDefaultlessKey(ClassKey(clsid, which) + "\\" + platform::GuidToString(ids[i]));
    if (FAILED(hr)) return hr;
  }
  return S_OK;
}

HRESULT UnregisterClassCategories(REFCLSID clsid, const char* which, ULONG count, CATID ids[]) {
  if (count > 0 && ids == nullptr) return E_POINTER;
  const std::string parent = ClassKey(clsid, which);
  for (ULONG i = 0; i < count; ++i) {
    const std::string path = parent + "\\" + platform::GuidToString(ids[i]);
    const LSTATUS s = RegDeleteTreeA(HKEY_CLASSES_ROOT, path.c_str());
    // A category that is already absent counts as removed, so repeating the call succeeds.
    if (s != ERROR_SUCCESS && s != ERROR_FILE_NOT_FOUND) return FromStatus(s);
  }
  HKEY key = nullptr;
  if (RegOpenKeyA(HKEY_CLASSES_ROOT, parent.c_str(), &key) == ERROR_SUCCESS) {
    char name[64];
    // Asking for subkey 0 is enough to tell whether any category is left. Any answer other than
    // ERROR_NO_MORE_ITEMS keeps the parent key.
    const bool empty = RegEnumKeyA(key, 0, name, sizeof name) == ERROR_NO_MORE_ITEMS;
    RegCloseKey(key);
    // Dropping the empty parent leaves no trace of a class whose last category went. The outcome
    // is ignored because the requested categories are already gone.
    if (empty) RegDeleteKeyA(HKEY_CLASSES_ROOT, parent.c_str());
  }
  return S_OK;
}

class CategoriesManager final
    : public platform::ComObject<platform::Implements<ICatRegister, IID_ICatRegister>> {
 public:
  HRESULT RegisterCategories(ULONG count, CATEGORYINFO infos[]) override {
    if (count > 0 && infos == nullptr) return E_POINTER;
    for (ULONG i = 0; i < count; ++i) {
      const CATEGORYINFO& info = infos[i];
      // The scan is capped at 127 characters, so a description without a terminator isn't read
      // past its array.
      size_t len = 0;
      while (len < 127 && info.szDescription[len] != 0) ++len;
      const std::string text = platform::Utf16ToAnsi(std::u16string_view(info.szDescription, len));
      char locale[16];
      // The value is named after the locale in hex, so locale 0x409 is stored under "409" and
      // descriptions in several languages share one category key.
      std::snprintf(locale, sizeof locale, "%x", static_cast<unsigned>(info.lcid));
      HKEY key = nullptr;
      const std::string path = kCategoriesKey + platform::GuidToString(info.catid);
      LSTATUS s = RegCreateKeyA(HKEY_CLASSES_ROOT, path.c_str(), &key);
      if (s != ERROR_SUCCESS) return FromStatus(s);
      // The size passed for REG_SZ data includes the terminating zero, hence the extra byte.
      s = RegSetValueExA(key, locale, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                         static_cast<DWORD>(text.size() + 1));
      // Closed before the status is checked, so a failed write doesn't leak the handle.
      RegCloseKey(key);
      if (s != ERROR_SUCCESS) return FromStatus(s);
    }
    return S_OK;
  }

  HRESULT UnRegisterCategories(ULONG count, CATID ids[]) override {
    if (count > 0 && ids == nullptr) return E_POINTER;
    for (ULONG i = 0; i < count; ++i) {
      const std::string path = kCategoriesKey + platform::GuidToString(ids[i]);
      // Deleting the tree takes the descriptions for every locale with it.
      const LSTATUS s = RegDeleteTreeA(HKEY_CLASSES_ROOT, path.c_str());
      if (s != ERROR_SUCCESS && s != ERROR_FILE_NOT_FOUND) return FromStatus(s);
    }
    return S_OK;
  }

  // The four class methods differ only in the subkey they pass on, so implemented and required
  // categories never mix.
  HRESULT RegisterClassImplCategories(REFCLSID clsid, ULONG count, CATID ids[]) override {
    return RegisterClassCategories(clsid, "Implemented Categories", count, ids);
  }
  HRESULT UnRegisterClassImplCategories(REFCLSID clsid, ULONG count, CATID ids[]) override {
    return UnregisterClassCategories(clsid, "Implemented Categories", count, ids);
  }
  HRESULT RegisterClassReqCategories(REFCLSID clsid, ULONG count, CATID ids[]) override {
    return RegisterClassCategories(clsid, "Required Categories", count, ids);
  }
  HRESULT UnRegisterClassReqCategories(REFCLSID clsid, ULONG count, CATID ids[]) override {
    return UnregisterClassCategories(clsid, "Required Categories", count, ids);
  }

 private:
};

HRESULT CreateCategoriesManager(REFIID riid, void** ppv) {
  auto* manager = new CategoriesManager;
  const HRESULT hr = manager->QueryInterface(riid, ppv);
  // Drops the creating reference, so a refused riid leaves no manager behind.
  manager->Release();
  return hr;
}

// The manager is there from the platform's load on.
const bool kRegistered = [] {
  // Runs during static initialization and relies on the class table being created on first use.
  platform::RegisterBuiltinCategoriesManager();
  return true;
}();

}  // namespace

namespace platform {

// Calling this again is harmless, as it stores the same function, and it restores the manager
// after RemoveBuiltinClass took it out.
void RegisterBuiltinCategoriesManager() {
  RegisterBuiltinClass(CLSID_StdComponentCategoriesMgr, &CreateCategoriesManager);
}

}  // namespace platform
