// VARIANT: the tagged value of automation, and the coercions a script host relies on.
#pragma once

#include "platform/com/bstr.h"
#include "platform/com/hresult.h"
#include "platform/com/unknown.h"

struct IDispatch;

enum VARENUM : VARTYPE {
  VT_EMPTY = 0,
  VT_NULL = 1,
  VT_I2 = 2,
  VT_I4 = 3,
  VT_R4 = 4,
  VT_R8 = 5,
  VT_BSTR = 8,
  VT_DISPATCH = 9,
  VT_ERROR = 10,
  VT_BOOL = 11,
  VT_VARIANT = 12,
  VT_UNKNOWN = 13,
  VT_I1 = 16,
  VT_UI1 = 17,
  VT_UI2 = 18,
  VT_UI4 = 19,
  VT_INT = 22,
  VT_UINT = 23,
  VT_BYREF = 0x4000,
  VT_TYPEMASK = 0x0FFF,
};

struct VARIANT {
  VARTYPE vt;
  WORD wReserved1;
  WORD wReserved2;
  WORD wReserved3;
  union {
    LONG lVal;
    BYTE bVal;
    SHORT iVal;
    FLOAT fltVal;
    DOUBLE dblVal;
    VARIANT_BOOL boolVal;
    SCODE scode;
    BSTR bstrVal;
    IUnknown* punkVal;
    IDispatch* pdispVal;
    CHAR cVal;
    USHORT uiVal;
    ULONG ulVal;
    INT intVal;
    UINT uintVal;
    // VT_BYREF forms: the value lives in the caller's storage.
    BYTE* pbVal;
    SHORT* piVal;
    LONG* plVal;
    FLOAT* pfltVal;
    DOUBLE* pdblVal;
    VARIANT_BOOL* pboolVal;
    SCODE* pscode;
    BSTR* pbstrVal;
    IUnknown** ppunkVal;
    IDispatch** ppdispVal;
    VARIANT* pvarVal;
    CHAR* pcVal;
    USHORT* puiVal;
    ULONG* pulVal;
    INT* pintVal;
    UINT* puintVal;
    void* byref;
  };
};
using VARIANTARG = VARIANT;
using LPVARIANT = VARIANT*;
using LPVARIANTARG = VARIANT*;

// VariantChangeType flags.
inline constexpr USHORT VARIANT_NOVALUEPROP = 0x01;
// Booleans become "True" / "False" instead of "-1" / "0".
inline constexpr USHORT VARIANT_ALPHABOOL = 0x02;

// Sets vt to VT_EMPTY without freeing anything (VariantInit of oleaut32).
void VariantInit(VARIANTARG* pvarg);
// Frees what the variant owns (string, interface) and leaves VT_EMPTY (VariantClear).
// DISP_E_BADVARTYPE for a type this layer does not know; the variant is then untouched.
HRESULT VariantClear(VARIANTARG* pvarg);
// Clears dest, then makes it a deep copy of src: strings copied, interfaces AddRef'ed;
// by-reference values copy the reference (VariantCopy).
HRESULT VariantCopy(VARIANTARG* pvargDest, const VARIANTARG* pvargSrc);
// As VariantCopy, but a by-reference source is copied as the value it refers to
// (VariantCopyInd).
HRESULT VariantCopyInd(VARIANT* pvarDest, const VARIANTARG* pvargSrc);
// Converts src to type vt into dest (which may be src itself) (VariantChangeType).
//   integers of every width, VT_R4/VT_R8 (rounded half to even), VT_BOOL (VARIANT_TRUE
//   is -1; nonzero is true), VT_BSTR (decimal text; blanks around it are ignored; a
//   fraction or exponent is rounded; "true"/"false" for VT_BOOL) and VT_EMPTY (0, "" or
//   false); by-reference sources are read through their reference.
// Results: DISP_E_OVERFLOW when the value does not fit vt, DISP_E_TYPEMISMATCH for text
// that is no number and for null, error and interface values, DISP_E_BADVARTYPE for a
// type this layer does not know. On failure dest keeps its value.
HRESULT VariantChangeType(VARIANTARG* pvargDest, const VARIANTARG* pvarSrc, USHORT wFlags,
                          VARTYPE vt);
