// Persistence through a property bag: what a host uses to hand a control its stored
// properties (e.g. from the parameters of a page) and to collect them back.
#pragma once

#include "platform/com/dispatch.h"
#include "platform/com/unknown.h"
#include "platform/com/variant.h"

inline constexpr IID IID_IPersist =
    platform::GuidFromLiteral("{0000010C-0000-0000-C000-000000000046}");
inline constexpr IID IID_IPropertyBag =
    platform::GuidFromLiteral("{55272A00-42CB-11CE-8135-00AA004BB851}");
inline constexpr IID IID_IPersistPropertyBag =
    platform::GuidFromLiteral("{37D84F60-42CB-11CE-8135-00AA004BB851}");
inline constexpr IID IID_IErrorLog =
    platform::GuidFromLiteral("{3127CA40-446E-11CE-8135-00AA004BB851}");

struct IErrorLog : IUnknown {
  virtual HRESULT AddError(LPCOLESTR pszPropName, EXCEPINFO* pExcepInfo) = 0;

 protected:
  ~IErrorLog() = default;
};

struct IPropertyBag : IUnknown {
  // pVar->vt asks for a type (VT_EMPTY: as stored). A missing name gives E_INVALIDARG.
  virtual HRESULT Read(LPCOLESTR pszPropName, VARIANT* pVar, IErrorLog* pErrorLog) = 0;
  virtual HRESULT Write(LPCOLESTR pszPropName, VARIANT* pVar) = 0;

 protected:
  ~IPropertyBag() = default;
};

struct IPersist : IUnknown {
  virtual HRESULT GetClassID(CLSID* pClassID) = 0;

 protected:
  ~IPersist() = default;
};

struct IPersistPropertyBag : IPersist {
  virtual HRESULT InitNew() = 0;
  virtual HRESULT Load(IPropertyBag* pPropBag, IErrorLog* pErrorLog) = 0;
  virtual HRESULT Save(IPropertyBag* pPropBag, BOOL fClearDirty, BOOL fSaveAllProperties) = 0;

 protected:
  ~IPersistPropertyBag() = default;
};
