// Type libraries and type information (oleaut32's LoadTypeLib family) over the constant
// library data a module carries as its resource "TYPELIB" 1 (platform/com/typeinfo_data.h).
//
// A library object keeps the module that holds its data loaded for as long as the
// library or any of its type infos lives.
#pragma once

#include "platform/com/dispatch.h"
#include "platform/com/typeinfo_data.h"

inline constexpr IID IID_ITypeLib =
    platform::GuidFromLiteral("{00020402-0000-0000-C000-000000000046}");
// The platform's own interface on type infos: the type's data, so that a host can list
// the members (names, ids, parameters, types) without a call per item.
inline constexpr IID IID_ITypeInfoData =
    platform::GuidFromLiteral("{5C7B1E20-6A1D-4F3E-9B7A-2D1E0C4F8A11}");

struct TLIBATTR {
  GUID guid;
  LCID lcid;
  SYSKIND syskind;
  WORD wMajorVerNum;
  WORD wMinorVerNum;
  WORD wLibFlags;
};

struct ITypeLib : IUnknown {
  virtual UINT GetTypeInfoCount() = 0;
  virtual HRESULT GetTypeInfo(UINT index, ITypeInfo** ppTInfo) = 0;
  virtual HRESULT GetTypeInfoType(UINT index, TYPEKIND* pTKind) = 0;
  // TYPE_E_ELEMENTNOTFOUND when no type has that GUID.
  virtual HRESULT GetTypeInfoOfGuid(REFGUID guid, ITypeInfo** ppTInfo) = 0;
  // The caller frees the attributes with ReleaseTLibAttr.
  virtual HRESULT GetLibAttr(TLIBATTR** ppTLibAttr) = 0;
  virtual void ReleaseTLibAttr(TLIBATTR* pTLibAttr) = 0;
  // index -1: the library itself. Out pointers may be null.
  virtual HRESULT GetDocumentation(INT index, BSTR* pBstrName, BSTR* pBstrDocString,
                                   DWORD* pdwHelpContext, BSTR* pBstrHelpFile) = 0;

 protected:
  ~ITypeLib() = default;
};

struct ITypeInfoData : IUnknown {
  virtual const platform::typelib::TypeData* GetTypeData() = 0;
  virtual HRESULT GetContainingTypeLib(ITypeLib** ppTLib, UINT* pIndex) = 0;

 protected:
  ~ITypeInfoData() = default;
};

// LoadTypeLib: the library in the module file szFile. TYPE_E_CANTLOADLIBRARY when the
// file does not load, has no library, or its library is malformed.
HRESULT LoadTypeLib(LPCOLESTR szFile, ITypeLib** pptlib);
// LoadRegTypeLib: the library registered under HKEY_CLASSES_ROOT\TypeLib\{libid}\maj.min
// for lcid (falling back to its primary language, then to locale 0, then to any locale
// registered for that version). TYPE_E_LIBNOTREGISTERED when none is.
HRESULT LoadRegTypeLib(REFGUID rguid, WORD wVerMajor, WORD wVerMinor, LCID lcid, ITypeLib** pptlib);
// RegisterTypeLib: the TypeLib key (help string, FLAGS, HELPDIR, <lcid>\win32 = path) and
// an Interface key per dispatch interface. helpDir null: the directory of fullPath.
HRESULT RegisterTypeLib(ITypeLib* ptlib, LPCOLESTR szFullPath, LPCOLESTR szHelpDir);
// UnRegisterTypeLib: removes the registration of that version for lcid (locale 0: for
// every locale), the Interface keys of its dispatch interfaces, and the keys left empty.
// TYPE_E_REGISTRYACCESS when that version is not registered.
HRESULT UnRegisterTypeLib(REFGUID libID, WORD wVerMajor, WORD wVerMinor, LCID lcid,
                          SYSKIND syskind);

namespace platform {

// The type library over data that lives for the whole process (a module's own
// resource, read by the module itself). E_INVALIDARG when the data is malformed.
HRESULT CreateTypeLibFromData(const typelib::LibraryData* data, ITypeLib** pptlib);

// The type info of interface iid from the library registered as libid, major.minor, for
// lcid: what a control's GetTypeInfo answers.
HRESULT CreateTypeInfoFromLibrary(REFGUID libid, WORD major, WORD minor, LCID lcid, REFIID iid,
                                  ITypeInfo** ppTInfo);

}  // namespace platform
