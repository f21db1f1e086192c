/*
 * Clears, copies and converts VARIANT values, keeping track of who owns strings and interface
 * pointers. A conversion follows references down to a plain value, sorts it into empty, integer,
 * double, bool or text, and then converts that to the requested type. Text headed for a number is
 * parsed first and goes through the same conversion again. Copies and conversions build their
 * result apart from the destination, which is cleared only once the result is complete, so a
 * failure before that leaves the destination as it was. The destination must hold a valid value
 * beforehand, because clearing refuses unknown types.
 */
#include "platform/com/variant.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <variant>

#include "platform/com/dispatch.h"

namespace {

bool IsKnownScalar(VARTYPE t) {
  switch (t) {
    case VT_EMPTY:
    case VT_NULL:
    case VT_I2:
    case VT_I4:
    case VT_R4:
    case VT_R8:
    case VT_BSTR:
    case VT_DISPATCH:
    case VT_ERROR:
    case VT_BOOL:
    case VT_UNKNOWN:
    case VT_I1:
    case VT_UI1:
    case VT_UI2:
    case VT_UI4:
    case VT_INT:
    case VT_UINT:
      return true;
    default:
      return false;
  }
}

// By reference, VT_VARIANT is also accepted, while VT_EMPTY and VT_NULL are not, since they have
// no value to point at. Other flag bits stay in base and make the type unknown.
bool IsKnown(VARTYPE vt) {
  if (vt & VT_BYREF) {
    const VARTYPE base = vt & ~VT_BYREF;
    return base == VT_VARIANT || (IsKnownScalar(base) && base != VT_EMPTY && base != VT_NULL);
  }
  return IsKnownScalar(vt);
}

// Resolves by-reference values to the plain value they refer to. Nested VT_VARIANT
// references are followed a few levels only, so a reference cycle cannot hang us.
HRESULT Dereference(const VARIANT& src, VARIANT* out) {
  // The result borrows: a string or interface pointer is copied without a new reference, so
  // callers must not clear it. The loop looks at four values at most, so three VT_VARIANT hops may
  // lead to a final value, and a fourth hop ends in DISP_E_BADVARTYPE.
  const VARIANT* cur = &src;
  for (int depth = 0; depth < 4; ++depth) {
    if (!(cur->vt & VT_BYREF)) {
      *out = *cur;
      return S_OK;
    }
    if (cur->byref == nullptr) return E_INVALIDARG;
    const VARTYPE base = cur->vt & ~VT_BYREF;
    VARIANT v{};
    v.vt = base;
    switch (base) {
      case VT_VARIANT:
        cur = cur->pvarVal;
        continue;
      case VT_I2:
        v.iVal = *cur->piVal;
        break;
      case VT_I4:
        v.lVal = *cur->plVal;
        break;
      case VT_R4:
        v.fltVal = *cur->pfltVal;
        break;
      case VT_R8:
        v.dblVal = *cur->pdblVal;
        break;
      case VT_BSTR:
        v.bstrVal = *cur->pbstrVal;
        break;
      case VT_DISPATCH:
        v.pdispVal = *cur->ppdispVal;
        break;
      case VT_ERROR:
        v.scode = *cur->pscode;
        break;
      case VT_BOOL:
        v.boolVal = *cur->pboolVal;
        break;
      case VT_UNKNOWN:
        v.punkVal = *cur->ppunkVal;
        break;
      case VT_I1:
        v.cVal = *cur->pcVal;
        break;
      case VT_UI1:
        v.bVal = *cur->pbVal;
        break;
      case VT_UI2:
        v.uiVal = *cur->puiVal;
        break;
      case VT_UI4:
        v.ulVal = *cur->pulVal;
        break;
      case VT_INT:
        v.intVal = *cur->pintVal;
        break;
      case VT_UINT:
        v.uintVal = *cur->puintVal;
        break;
      default:
        return DISP_E_BADVARTYPE;
    }
    *out = v;
    return S_OK;
  }
  return DISP_E_BADVARTYPE;
}

// A source value reduced to one of the kinds conversion works on. Strings are views
// into the source, which outlives the conversion.
struct Empty {};
using Value = std::variant<Empty, int64_t, double, bool, std::u16string_view>;

// The integer types share int64_t, which holds the full range of both VT_I4 and VT_UI4, so
// signedness matters again only when the target range is checked.
HRESULT Classify(const VARIANT& v, Value* out) {
  switch (v.vt) {
    case VT_EMPTY:
      *out = Empty{};
      return S_OK;
    case VT_I1:
      *out = int64_t{v.cVal};
      return S_OK;
    case VT_UI1:
      *out = int64_t{v.bVal};
      return S_OK;
    case VT_I2:
      *out = int64_t{v.iVal};
      return S_OK;
    case VT_UI2:
      *out = int64_t{v.uiVal};
      return S_OK;
    case VT_I4:
      *out = int64_t{v.lVal};
      return S_OK;
    case VT_UI4:
      *out = int64_t{v.ulVal};
      return S_OK;
    case VT_INT:
      *out = int64_t{v.intVal};
      return S_OK;
    case VT_UINT:
      *out = int64_t{v.uintVal};
      return S_OK;
    case VT_R4:
      *out = double{v.fltVal};
      return S_OK;
    case VT_R8:
      *out = v.dblVal;
      return S_OK;
    case VT_BOOL:
      *out = v.boolVal != VARIANT_FALSE;
      return S_OK;
    case VT_BSTR:
      *out = platform::BstrView(v.bstrVal);
      return S_OK;
    // These types are valid but have no value to convert, hence a mismatch rather than a bad type.
    // An object is not asked for a default value.
    case VT_NULL:
    case VT_ERROR:
    case VT_DISPATCH:
    case VT_UNKNOWN:
      return DISP_E_TYPEMISMATCH;
    default:
      return DISP_E_BADVARTYPE;
  }
}

bool IsBlank(char16_t c) {
  return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n';
}

std::u16string_view Trim(std::u16string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

// Only s is folded to lower case, so word must be given in lower case.
bool EqualsAsciiNoCase(std::u16string_view s, std::string_view word) {
  if (s.size() != word.size()) return false;
  for (size_t i = 0; i < s.size(); ++i) {
    char16_t c = s[i];
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
    if (c != static_cast<char16_t>(word[i])) return false;
  }
  return true;
}

// Numeric text: [blanks][+|-]digits[.digits][e[+|-]digits][blanks]; whole numbers stay
// exact, the rest goes through double.
HRESULT ParseNumber(std::u16string_view text, Value* out) {
  text = Trim(text);
  std::string ascii;
  ascii.reserve(text.size());
  for (char16_t c : text) {
    if (c > 0x7F) return DISP_E_TYPEMISMATCH;
    ascii.push_back(static_cast<char>(c));
  }
  std::string_view s = ascii;
  bool negative = false;
  if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
    negative = s.front() == '-';
    s.remove_prefix(1);
  }
  // Requiring a digit or a point here rejects a second sign, as in "+-5", and also "inf" and
  // "nan", which from_chars would otherwise read as doubles.
  if (s.empty() || !(std::isdigit(static_cast<unsigned char>(s.front())) || s.front() == '.')) {
    return DISP_E_TYPEMISMATCH;
  }
  const char* first = s.data();
  const char* last = s.data() + s.size();
  uint64_t whole = 0;
  // The integer parse must use up the whole text to count. "1.5" stops at the point and ".5" fails
  // at once; both fall through to the double parse.
  auto [p, ec] = std::from_chars(first, last, whole);
  if (ec == std::errc() && p == last) {
    if (!negative && whole <= uint64_t{std::numeric_limits<int64_t>::max()}) {
      *out = static_cast<int64_t>(whole);
      return S_OK;
    }
    // A negative number may be one larger in magnitude than a positive one. The subtraction wraps
    // in unsigned arithmetic: for "-5", 0 - 5 is 2^64 - 5, which becomes -5 as int64_t, and a
    // magnitude of 2^63 gives the smallest int64_t without signed overflow.
    if (negative && whole <= uint64_t{std::numeric_limits<int64_t>::max()} + 1) {
      *out = static_cast<int64_t>(0 - whole);
      return S_OK;
    }
    return DISP_E_OVERFLOW;
  }
  if (ec == std::errc::result_out_of_range) {
    // All digits but too many: still a number, just too big for any integer.
    size_t digits = 0;
    while (first + digits < last && std::isdigit(static_cast<unsigned char>(first[digits]))) {
      ++digits;
    }
    // Digits followed by more text, such as a fraction or exponent, still get a chance as a
    // double.
    if (first + digits == last) return DISP_E_OVERFLOW;
  }
  double d = 0;
  auto [q, ec2] = std::from_chars(first, last, d, std::chars_format::general);
  // Leftover text is tested before the range, so "1e999" is an overflow but "1e999x" is a
  // mismatch.
  if (q != last) return DISP_E_TYPEMISMATCH;
  if (ec2 == std::errc::result_out_of_range || !std::isfinite(d)) return DISP_E_OVERFLOW;
  if (ec2 != std::errc()) return DISP_E_TYPEMISMATCH;
  *out = negative ? -d : d;
  return S_OK;
}

// Both bounds are inclusive. Text recurses just once, because ParseNumber yields only an integer
// or a double. For VT_I2, "70000" parses to 70000, exceeds 32767 and gives DISP_E_OVERFLOW.
HRESULT ToInteger(const Value& v, int64_t lo, int64_t hi, int64_t* out) {
  if (std::holds_alternative<Empty>(v)) {
    *out = 0;
    return S_OK;
  }
  if (const bool* b = std::get_if<bool>(&v)) {
    // True is -1, as VARIANT_TRUE; it does not fit an unsigned type.
    const int64_t n = *b ? -1 : 0;
    // Only the lower bound can fail here: with lo 0, True overflows while False is stored as 0.
    if (n < lo) return DISP_E_OVERFLOW;
    *out = n;
    return S_OK;
  }
  if (const auto* s = std::get_if<std::u16string_view>(&v)) {
    Value parsed;
    if (const HRESULT hr = ParseNumber(*s, &parsed); FAILED(hr)) return hr;
    return ToInteger(parsed, lo, hi, out);
  }
  if (const double* d = std::get_if<double>(&v)) {
    // NaN has to be caught here, since both range comparisons below would be false for it and the
    // cast would be undefined.
    if (!std::isfinite(*d)) return DISP_E_OVERFLOW;
    const double r = std::nearbyint(*d);  // default rounding: half to even
    // The range is tested after rounding, so 32767.4 fits VT_I2 as 32767 but 32767.5 rounds to
    // 32768 and overflows. Likewise 2.5 gives 2 and 3.5 gives 4.
    if (r < static_cast<double>(lo) || r > static_cast<double>(hi)) return DISP_E_OVERFLOW;
    *out = static_cast<int64_t>(r);
    return S_OK;
  }
  const int64_t n = std::get<int64_t>(v);
  if (n < lo || n > hi) return DISP_E_OVERFLOW;
  *out = n;
  return S_OK;
}

// True becomes -1.0, matching the integer conversion. Whole numbers parsed from text can exceed
// 2^53, beyond which the cast may round.
HRESULT ToDouble(const Value& v, double* out) {
  if (std::holds_alternative<Empty>(v)) {
    *out = 0;
  } else if (const bool* b = std::get_if<bool>(&v)) {
    *out = *b ? -1.0 : 0.0;
  } else if (const auto* s = std::get_if<std::u16string_view>(&v)) {
    Value parsed;
    if (const HRESULT hr = ParseNumber(*s, &parsed); FAILED(hr)) return hr;
    return ToDouble(parsed, out);
  } else if (const double* d = std::get_if<double>(&v)) {
    *out = *d;
  } else {
    *out = static_cast<double>(std::get<int64_t>(v));
  }
  return S_OK;
}

// The words true and false are tried before numbers, in any letter case and with blanks around
// them. Other text must be numeric: "0.0" is false, "-1" is true, and "yes" is a type mismatch.
HRESULT ToBool(const Value& v, bool* out) {
  if (const auto* s = std::get_if<std::u16string_view>(&v)) {
    const std::u16string_view t = Trim(*s);
    if (EqualsAsciiNoCase(t, "true")) {
      *out = true;
      return S_OK;
    }
    if (EqualsAsciiNoCase(t, "false")) {
      *out = false;
      return S_OK;
    }
    Value parsed;
    if (const HRESULT hr = ParseNumber(t, &parsed); FAILED(hr)) return hr;
    return ToBool(parsed, out);
  }
  if (std::holds_alternative<Empty>(v)) {
    *out = false;
  } else if (const bool* b = std::get_if<bool>(&v)) {
    *out = *b;
  } else if (const double* d = std::get_if<double>(&v)) {
    *out = *d != 0.0;
  } else {
    *out = std::get<int64_t>(v) != 0;
  }
  return S_OK;
}

// On success the caller owns the new string. An empty value matches none of the branches, so text
// stays empty and the result is a zero-length string.
HRESULT ToText(const Value& v, USHORT flags, BSTR* out) {
  std::string text;
  if (const auto* s = std::get_if<std::u16string_view>(&v)) {
    *out = platform::BstrFromU16(*s);
    return *out ? S_OK : E_OUTOFMEMORY;
  }
  if (const bool* b = std::get_if<bool>(&v)) {
    text = (flags & VARIANT_ALPHABOOL) ? (*b ? "True" : "False") : (*b ? "-1" : "0");
  } else if (const double* d = std::get_if<double>(&v)) {
    char buf[64];
    // Without a precision, to_chars writes the shortest digits that read back as the same double,
    // with a point whatever the locale; 0.1 gives "0.1". The buffer has ample room for that form.
    auto [p, ec] = std::to_chars(buf, buf + sizeof buf, *d);
    if (ec != std::errc()) return DISP_E_OVERFLOW;
    text.assign(buf, p);
  } else if (const int64_t* n = std::get_if<int64_t>(&v)) {
    text = std::to_string(*n);
  }
  *out = platform::BstrFromU16(std::u16string(text.begin(), text.end()));
  return *out ? S_OK : E_OUTOFMEMORY;
}

struct IntRange {
  int64_t lo;
  int64_t hi;
};

// A false return also tells VariantChangeType that the target is not an integer type, and it then
// leaves r unset.
bool IntegerRange(VARTYPE vt, IntRange* r) {
  switch (vt) {
    case VT_I1:
      *r = {INT8_MIN, INT8_MAX};
      return true;
    case VT_UI1:
      *r = {0, UINT8_MAX};
      return true;
    case VT_I2:
      *r = {INT16_MIN, INT16_MAX};
      return true;
    case VT_UI2:
      *r = {0, UINT16_MAX};
      return true;
    case VT_I4:
    case VT_INT:
      *r = {INT32_MIN, INT32_MAX};
      return true;
    case VT_UI4:
    case VT_UINT:
      *r = {0, UINT32_MAX};
      return true;
    default:
      return false;
  }
}

// The casts do not check anything: n must already lie within the range IntegerRange gives for vt,
// which ToInteger ensures.
void StoreInteger(VARIANT* v, VARTYPE vt, int64_t n) {
  v->vt = vt;
  switch (vt) {
    case VT_I1:
      v->cVal = static_cast<CHAR>(n);
      break;
    case VT_UI1:
      v->bVal = static_cast<BYTE>(n);
      break;
    case VT_I2:
      v->iVal = static_cast<SHORT>(n);
      break;
    case VT_UI2:
      v->uiVal = static_cast<USHORT>(n);
      break;
    case VT_I4:
      v->lVal = static_cast<LONG>(n);
      break;
    case VT_INT:
      v->intVal = static_cast<INT>(n);
      break;
    case VT_UI4:
      v->ulVal = static_cast<ULONG>(n);
      break;
    case VT_UINT:
      v->uintVal = static_cast<UINT>(n);
      break;
    default:
      break;
  }
}

}  // namespace

void VariantInit(VARIANTARG* pvarg) {
  if (pvarg == nullptr) return;
  pvarg->vt = VT_EMPTY;
  pvarg->wReserved1 = pvarg->wReserved2 = pvarg->wReserved3 = 0;
}

// By-reference values match no case below, so what they point to is neither freed nor released. An
// unknown type is refused and left untouched.
HRESULT VariantClear(VARIANTARG* pvarg) {
  if (pvarg == nullptr) return E_INVALIDARG;
  if (!IsKnown(pvarg->vt)) return DISP_E_BADVARTYPE;
  switch (pvarg->vt) {
    case VT_BSTR:
      SysFreeString(pvarg->bstrVal);
      break;
    case VT_UNKNOWN:
      if (pvarg->punkVal) pvarg->punkVal->Release();
      break;
    case VT_DISPATCH:
      if (pvarg->pdispVal) pvarg->pdispVal->Release();
      break;
    default:
      break;
  }
  VariantInit(pvarg);
  pvarg->lVal = 0;
  return S_OK;
}

HRESULT VariantCopy(VARIANTARG* pvargDest, const VARIANTARG* pvargSrc) {
  if (pvargDest == nullptr || pvargSrc == nullptr) return E_INVALIDARG;
  if (pvargDest == pvargSrc) return S_OK;
  if (!IsKnown(pvargSrc->vt)) return DISP_E_BADVARTYPE;
  VARIANT copy = *pvargSrc;
  if (copy.vt == VT_BSTR && copy.bstrVal != nullptr) {
    // The string is duplicated before the destination is cleared, so running out of memory leaves
    // the old value in place.
    copy.bstrVal = platform::BstrFromU16(platform::BstrView(pvargSrc->bstrVal));
    if (copy.bstrVal == nullptr) return E_OUTOFMEMORY;
  }
  if (const HRESULT hr = VariantClear(pvargDest); FAILED(hr)) {
    if (copy.vt == VT_BSTR) SysFreeString(copy.bstrVal);
    return hr;
  }
  // References are added only after the clear has succeeded, so the failure path above has just a
  // string to undo. By-reference values keep pointing at the same storage as the source.
  if (copy.vt == VT_UNKNOWN && copy.punkVal) copy.punkVal->AddRef();
  if (copy.vt == VT_DISPATCH && copy.pdispVal) copy.pdispVal->AddRef();
  *pvargDest = copy;
  return S_OK;
}

HRESULT VariantCopyInd(VARIANT* pvarDest, const VARIANTARG* pvargSrc) {
  if (pvarDest == nullptr || pvargSrc == nullptr) return E_INVALIDARG;
  if (!IsKnown(pvargSrc->vt)) return DISP_E_BADVARTYPE;
  // Borrowed from the source, so it is copied from but never cleared.
  VARIANT plain;
  if (const HRESULT hr = Dereference(*pvargSrc, &plain); FAILED(hr)) return hr;
  if (pvarDest == pvargSrc) {
    // In place: take a copy of the referred value before dest is overwritten.
    VARIANT tmp;
    VariantInit(&tmp);
    if (const HRESULT hr = VariantCopy(&tmp, &plain); FAILED(hr)) return hr;
    *pvarDest = tmp;
    return S_OK;
  }
  return VariantCopy(pvarDest, &plain);
}

HRESULT VariantChangeType(VARIANTARG* pvargDest, const VARIANTARG* pvarSrc, USHORT wFlags,
                          VARTYPE vt) {
  if (pvargDest == nullptr || pvarSrc == nullptr) return E_INVALIDARG;
  if (!IsKnown(pvarSrc->vt)) return DISP_E_BADVARTYPE;
  if (!IsKnownScalar(vt)) return DISP_E_BADVARTYPE;
  // Borrowed like the result of any Dereference call, whereas result below owns what it holds and
  // must be cleared or handed over.
  VARIANT src;
  if (const HRESULT hr = Dereference(*pvarSrc, &src); FAILED(hr)) return hr;

  VARIANT result;
  VariantInit(&result);
  // Equal types skip Classify, which is what lets VT_NULL, VT_ERROR and interface pointers be
  // copied to their own type although they convert to no other type but VT_EMPTY.
  if (src.vt == vt) {
    if (const HRESULT hr = VariantCopy(&result, &src); FAILED(hr)) return hr;
  } else if (vt == VT_EMPTY) {
    // Nothing to convert: the result is empty.
  } else if (vt == VT_NULL || vt == VT_ERROR || vt == VT_DISPATCH || vt == VT_UNKNOWN) {
    return DISP_E_TYPEMISMATCH;
  } else {
    Value value;
    if (const HRESULT hr = Classify(src, &value); FAILED(hr)) return hr;
    IntRange range;
    if (IntegerRange(vt, &range)) {
      int64_t n = 0;
      if (const HRESULT hr = ToInteger(value, range.lo, range.hi, &n); FAILED(hr)) return hr;
      StoreInteger(&result, vt, n);
    } else if (vt == VT_R8 || vt == VT_R4) {
      double d = 0;
      if (const HRESULT hr = ToDouble(value, &d); FAILED(hr)) return hr;
      if (vt == VT_R4) {
        // The test comes before the cast because a double beyond the float range, such as 1e39,
        // has no defined conversion.
        if (std::fabs(d) > std::numeric_limits<float>::max()) return DISP_E_OVERFLOW;
        result.fltVal = static_cast<float>(d);
      } else {
        result.dblVal = d;
      }
      result.vt = vt;
    } else if (vt == VT_BOOL) {
      bool b = false;
      if (const HRESULT hr = ToBool(value, &b); FAILED(hr)) return hr;
      result.vt = VT_BOOL;
      result.boolVal = b ? VARIANT_TRUE : VARIANT_FALSE;
    } else if (vt == VT_BSTR) {
      BSTR text = nullptr;
      if (const HRESULT hr = ToText(value, wFlags, &text); FAILED(hr)) return hr;
      result.vt = VT_BSTR;
      result.bstrVal = text;
    } else {
      return DISP_E_BADVARTYPE;
    }
  }
  // dest may be the source: clear it only once the result stands on its own.
  if (const HRESULT hr = VariantClear(pvargDest); FAILED(hr)) {
    VariantClear(&result);
    return hr;
  }
  *pvargDest = result;
  return S_OK;
}
