/*
 * Resolves automation names and ids against tables chained from a class to its bases, and turns a
 * host's untyped call into a typed C++ call. A name lookup yields an id; Invoke finds that id's
 * entry, coerces each VARIANT by the entry's parameter codes, and hands the values to the entry's
 * thunk, whose LONG becomes the result variant. Lookups try the derived table before the base, so
 * a derived entry hides a base entry with the same name or id. The event tables chain the same way
 * but are only looked up and counted.
 */
#include "platform/afx/dispatch_map.h"

#include <cstring>
#include <exception>
#include <new>
#include <string>

#include "platform/win/codepage.h"

namespace platform::afx {

namespace {

char16_t FoldAscii(char16_t c) {
  return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c - u'A' + u'a') : c;
}

bool SameName(std::u16string_view wanted, const char* entryName) {
  const size_t n = std::strlen(entryName);
  if (wanted.size() != n) return false;
  for (size_t i = 0; i < n; ++i) {
    // Going through unsigned char keeps a byte above 127 from sign-extending into a 0xFFxx code
    // unit.
    const auto c = static_cast<unsigned char>(entryName[i]);
    if (FoldAscii(wanted[i]) != FoldAscii(static_cast<char16_t>(c))) return false;
  }
  return true;
}

std::u16string_view OleStrView(LPCOLESTR s) {
  size_t n = 0;
  while (s[n] != 0) ++n;
  return {s, n};
}

// Argument values of one call, with the storage their text points into.
struct CoercedArgs {
  // Both vectors are indexed by parameter order, not by the reversed order of rgvarg.
  std::vector<DispArg> values;
  std::vector<std::string> texts;
};

// Automation marks a left-out optional argument with this error value; it is caught before
// coercion so that it gets its own error code.
bool IsOmitted(const VARIANT& v) {
  return v.vt == VT_ERROR && v.scode == DISP_E_PARAMNOTFOUND;
}

HRESULT Coerce(const VARIANT& src, char code, DispArg* out, std::string* text) {
  if (IsOmitted(src)) return DISP_E_PARAMNOTOPTIONAL;
  VARIANT v;
  VariantInit(&v);
  switch (code) {
    case VT_I2: {
      // Taken as a 32-bit value first, so that 40000 given as VT_I4 (or text) arrives as
      // the same 16 bits as -25536 given as VT_I2.
      if (const HRESULT hr = VariantChangeType(&v, &src, 0, VT_I4); FAILED(hr)) return hr;
      // The range joins signed and unsigned 16-bit values: -1 and 65535 both arrive as -1, while
      // 65536 and -32769 overflow.
      if (v.lVal < -32768 || v.lVal > 65535) return DISP_E_OVERFLOW;
      out->value = static_cast<SHORT>(static_cast<USHORT>(v.lVal));
      return S_OK;
    }
    case VT_I4:
      if (const HRESULT hr = VariantChangeType(&v, &src, 0, VT_I4); FAILED(hr)) return hr;
      out->value = v.lVal;
      return S_OK;
    case VT_BOOL:
      if (const HRESULT hr = VariantChangeType(&v, &src, 0, VT_BOOL); FAILED(hr)) return hr;
      // VARIANT_TRUE is -1, so it is mapped to TRUE (1) for members that compare against TRUE.
      out->value = v.boolVal != VARIANT_FALSE ? TRUE : FALSE;
      return S_OK;
    case VT_BSTR: {
      if (const HRESULT hr = VariantChangeType(&v, &src, 0, VT_BSTR); FAILED(hr)) return hr;
      // Takes ownership at once, so the BSTR is freed even if the conversion below throws.
      platform::UniqueBstr owned(v.bstrVal);
      *text = platform::AnsiFromBstr(owned.get());
      out->text = nullptr;  // bound to *text once every argument is converted
      return S_OK;
    }
    default:
      return DISP_E_BADVARTYPE;
  }
}

void FillException(EXCEPINFO* info, const char* member, const char* what, SCODE scode) {
  if (info == nullptr) return;
  *info = EXCEPINFO{};
  // Set before the strings are allocated, so the code survives when they cannot be.
  info->scode = scode;
  try {
    info->bstrSource = platform::BstrFromAnsi(member);
    info->bstrDescription = platform::BstrFromAnsi(what);
  } catch (const std::bad_alloc&) {
    // The code alone still tells the caller what happened.
  }
}

}  // namespace

// Only stores the base pointer without reading through it, so the base table may be constructed
// later, even in another translation unit.
DispatchMap::DispatchMap(const DispatchMap* base, std::initializer_list<DispatchEntry> entries)
    : base_(base), entries_(entries) {
  DISPID position = 1;
  for (DispatchEntry& e : entries_) {
    // The position counts every entry, including those with explicit ids: a table of id 10
    // followed by a by-position entry gives the second one id 2.
    if (e.dispid == kDispidByPosition) e.dispid = position;
    ++position;
  }
}

const DispatchEntry* DispatchMap::FindById(DISPID id) const {
  for (const DispatchEntry& e : entries_) {
    if (e.dispid == id) return &e;
  }
  return base_ ? base_->FindById(id) : nullptr;
}

const DispatchEntry* DispatchMap::FindByName(std::u16string_view name) const {
  for (const DispatchEntry& e : entries_) {
    if (SameName(name, e.name)) return &e;
  }
  return base_ ? base_->FindByName(name) : nullptr;
}

HRESULT DispatchMap::GetIDsOfNames(REFIID riid, LPOLESTR* rgszNames, UINT cNames,
                                   DISPID* rgDispId) const {
  if (riid != IID_NULL) return DISP_E_UNKNOWNINTERFACE;
  if (rgszNames == nullptr || rgDispId == nullptr) return E_POINTER;
  if (cNames == 0) return E_INVALIDARG;
  HRESULT hr = S_OK;
  const DispatchEntry* e = rgszNames[0] ? FindByName(OleStrView(rgszNames[0])) : nullptr;
  rgDispId[0] = e ? e->dispid : DISPID_UNKNOWN;
  // The remaining names are still processed after a failure, so every slot of rgDispId is written.
  if (e == nullptr) hr = DISP_E_UNKNOWNNAME;
  // Parameter names are not in the table.
  for (UINT i = 1; i < cNames; ++i) {
    rgDispId[i] = DISPID_UNKNOWN;
    hr = DISP_E_UNKNOWNNAME;
  }
  return hr;
}

HRESULT DispatchMap::Invoke(CCmdTarget& target, DISPID dispIdMember, REFIID riid, WORD wFlags,
                            DISPPARAMS* pDispParams, VARIANT* pVarResult, EXCEPINFO* pExcepInfo,
                            UINT* puArgErr) const {
  if (riid != IID_NULL) return DISP_E_UNKNOWNINTERFACE;
  const DispatchEntry* e = FindById(dispIdMember);
  if (e == nullptr || !(wFlags & DISPATCH_METHOD)) return DISP_E_MEMBERNOTFOUND;
  if (pDispParams == nullptr) return E_INVALIDARG;
  if (pDispParams->cNamedArgs != 0) return DISP_E_NONAMEDARGS;
  const size_t count = e->ParamCount();
  // Omitted trailing arguments are not filled in; the count must match exactly. This check also
  // keeps the rgvarg indexing below in bounds.
  if (pDispParams->cArgs != count) return DISP_E_BADPARAMCOUNT;
  if (count != 0 && pDispParams->rgvarg == nullptr) return E_INVALIDARG;

  try {
    CoercedArgs args;
    args.values.resize(count);
    // Sized once up front: growing the vector later could move the strings and leave the c_str
    // pointers taken below dangling.
    args.texts.resize(count);
    for (size_t i = 0; i < count; ++i) {
      // rgvarg holds the last parameter first.
      const size_t slot = count - 1 - i;
      const HRESULT hr =
          Coerce(pDispParams->rgvarg[slot], e->params[i], &args.values[i], &args.texts[i]);
      if (FAILED(hr)) {
        // Reports the rgvarg index, not the parameter number: with three arguments, a bad first
        // parameter gives 2.
        if (puArgErr != nullptr) *puArgErr = static_cast<UINT>(slot);
        return hr;
      }
    }
    for (size_t i = 0; i < count; ++i) {
      if (e->params[i] == VT_BSTR) args.values[i].text = args.texts[i].c_str();
    }
    // The thunk casts target to the class that owns the table without a check, so the map must
    // belong to target's own class or one of its bases.
    const LONG result = e->call(target, args.values.data());
    if (pVarResult != nullptr) {
      // Reached only after the member has returned, so a failed call leaves pVarResult untouched.
      // VariantInit already leaves VT_EMPTY, which is the answer for a member without a result.
      VariantInit(pVarResult);
      switch (e->result) {
        case VT_I2:
          pVarResult->vt = VT_I2;
          pVarResult->iVal = static_cast<SHORT>(result);
          break;
        case VT_I4:
          pVarResult->vt = VT_I4;
          pVarResult->lVal = result;
          break;
        case VT_BOOL:
          pVarResult->vt = VT_BOOL;
          pVarResult->boolVal = result != 0 ? VARIANT_TRUE : VARIANT_FALSE;
          break;
        default:
          break;
      }
    }
    return S_OK;
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  } catch (const std::exception& ex) {
    FillException(pExcepInfo, e->name, ex.what(), E_FAIL);
    return DISP_E_EXCEPTION;
  } catch (...) {
    FillException(pExcepInfo, e->name, "unknown exception", E_UNEXPECTED);
    return DISP_E_EXCEPTION;
  }
}

EventMap::EventMap(const EventMap* base, std::initializer_list<EventEntry> entries)
    : base_(base), entries_(entries) {}

const EventEntry* EventMap::FindById(DISPID id) const {
  for (const EventEntry& e : entries_) {
    if (e.dispid == id) return &e;
  }
  return base_ ? base_->FindById(id) : nullptr;
}

// An event redeclared in a derived map counts twice, once for each table.
size_t EventMap::Count() const {
  return entries_.size() + (base_ ? base_->Count() : 0);
}

}  // namespace platform::afx
