// Component categories (comcat's ICatRegister) and the platform's built-in manager class.
// Categories live in HKEY_CLASSES_ROOT\Component Categories\{catid} with one text value
// per locale (named by the locale in hex, "409"); a class that implements a category has
// the key HKEY_CLASSES_ROOT\CLSID\{clsid}\Implemented Categories\{catid}.
#pragma once

#include "platform/com/unknown.h"

using CATID = GUID;
using REFCATID = const GUID&;

inline constexpr CLSID CLSID_StdComponentCategoriesMgr =
    platform::GuidFromLiteral("{0002E005-0000-0000-C000-000000000046}");
inline constexpr IID IID_ICatRegister =
    platform::GuidFromLiteral("{0002E012-0000-0000-C000-000000000046}");

// The description holds at most 127 characters and its terminator.
struct CATEGORYINFO {
  CATID catid;
  LCID lcid;
  OLECHAR szDescription[128];
};

struct ICatRegister : IUnknown {
  // Stores each category's description for its locale. A description without a
  // terminator in its 128 characters is stored cut to 127.
  virtual HRESULT RegisterCategories(ULONG cCategories, CATEGORYINFO rgCategoryInfo[]) = 0;
  // Removes the categories with all their descriptions.
  virtual HRESULT UnRegisterCategories(ULONG cCategories, CATID rgcatid[]) = 0;
  virtual HRESULT RegisterClassImplCategories(REFCLSID rclsid, ULONG cCategories,
                                              CATID rgcatid[]) = 0;
  // Removes the class's "implements" entries; the key "Implemented Categories" goes with
  // its last entry. The categories themselves stay.
  virtual HRESULT UnRegisterClassImplCategories(REFCLSID rclsid, ULONG cCategories,
                                                CATID rgcatid[]) = 0;
  virtual HRESULT RegisterClassReqCategories(REFCLSID rclsid, ULONG cCategories,
                                             CATID rgcatid[]) = 0;
  virtual HRESULT UnRegisterClassReqCategories(REFCLSID rclsid, ULONG cCategories,
                                               CATID rgcatid[]) = 0;

 protected:
  ~ICatRegister() = default;
};

namespace platform {

// Puts the built-in categories manager back after a test removed it
// (RemoveBuiltinClass(CLSID_StdComponentCategoriesMgr)).
void RegisterBuiltinCategoriesManager();

}  // namespace platform
