// IDispatch: late-bound calls by member id, as script hosts make them, with the argument
// block (DISPPARAMS), the exception record (EXCEPINFO) and a minimal ITypeInfo.
#pragma once

#include "platform/com/unknown.h"
#include "platform/com/variant.h"

inline constexpr IID IID_IDispatch =
    platform::GuidFromLiteral("{00020400-0000-0000-C000-000000000046}");
inline constexpr IID IID_ITypeInfo =
    platform::GuidFromLiteral("{00020401-0000-0000-C000-000000000046}");

// Invoke flags. Visual Basic calls methods with DISPATCH_METHOD | DISPATCH_PROPERTYGET.
inline constexpr WORD DISPATCH_METHOD = 0x1;
inline constexpr WORD DISPATCH_PROPERTYGET = 0x2;
inline constexpr WORD DISPATCH_PROPERTYPUT = 0x4;
inline constexpr WORD DISPATCH_PROPERTYPUTREF = 0x8;

inline constexpr DISPID DISPID_UNKNOWN = -1;
inline constexpr DISPID DISPID_VALUE = 0;
inline constexpr DISPID DISPID_PROPERTYPUT = -3;
inline constexpr DISPID DISPID_ABOUTBOX = -552;

// The arguments of one call. rgvarg holds them last argument first, as COM passes them:
// rgvarg[cArgs - 1] is the first parameter.
struct DISPPARAMS {
  VARIANTARG* rgvarg;
  DISPID* rgdispidNamedArgs;
  UINT cArgs;
  UINT cNamedArgs;
};

// What a member that raised an exception reports (Invoke returns DISP_E_EXCEPTION).
// The strings belong to the caller once Invoke returns.
struct EXCEPINFO {
  WORD wCode;
  WORD wReserved;
  BSTR bstrSource;
  BSTR bstrDescription;
  BSTR bstrHelpFile;
  DWORD dwHelpContext;
  void* pvReserved;
  HRESULT (*pfnDeferredFillIn)(EXCEPINFO*);
  SCODE scode;
};

// Type information of one interface. Only what a host asks of a control's dispatch
// interface: member ids by name, and the names and documentation of a member.
struct ITypeInfo : IUnknown {
  virtual HRESULT GetIDsOfNames(LPOLESTR* rgszNames, UINT cNames, MEMBERID* pMemId) = 0;
  // rgBstrNames[0] is the member's name, then its parameters'; the caller frees them.
  virtual HRESULT GetNames(MEMBERID memid, BSTR* rgBstrNames, UINT cMaxNames, UINT* pcNames) = 0;
  // Any out pointer may be null; memid DISPID_UNKNOWN (-1) asks about the type itself.
  virtual HRESULT GetDocumentation(MEMBERID memid, BSTR* pBstrName, BSTR* pBstrDocString,
                                   DWORD* pdwHelpContext, BSTR* pBstrHelpFile) = 0;

 protected:
  ~ITypeInfo() = default;
};
using LPTYPEINFO = ITypeInfo*;

struct IDispatch : IUnknown {
  virtual HRESULT GetTypeInfoCount(UINT* pctinfo) = 0;
  virtual HRESULT GetTypeInfo(UINT iTInfo, LCID lcid, ITypeInfo** ppTInfo) = 0;
  // riid must be IID_NULL. rgDispId[0] receives the member's id; the others the ids of
  // named parameters. Unknown names get DISPID_UNKNOWN and the call DISP_E_UNKNOWNNAME.
  virtual HRESULT GetIDsOfNames(REFIID riid, LPOLESTR* rgszNames, UINT cNames, LCID lcid,
                                DISPID* rgDispId) = 0;
  // riid must be IID_NULL. pVarResult, pExcepInfo and puArgErr may be null. On a
  // conversion error *puArgErr is the index in rgvarg of the argument at fault.
  virtual HRESULT Invoke(DISPID dispIdMember, REFIID riid, LCID lcid, WORD wFlags,
                         DISPPARAMS* pDispParams, VARIANT* pVarResult, EXCEPINFO* pExcepInfo,
                         UINT* puArgErr) = 0;

 protected:
  ~IDispatch() = default;
};
using LPDISPATCH = IDispatch*;
