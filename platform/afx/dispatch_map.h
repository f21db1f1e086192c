// Dispatch maps: the static table that binds automation member ids and names to member
// functions of a class, and drives IDispatch::GetIDsOfNames and Invoke for it.
//
//   class CMyCtrl : public COleControl {
//     ...
//     DECLARE_DISPATCH_MAP()
//   };
//   BEGIN_DISPATCH_MAP(CMyCtrl, COleControl)
//     DISP_FUNCTION_ID(CMyCtrl, "SetBandwidth", 10, SetBandwidth, VT_EMPTY, VTS_I4 VTS_I4)
//     DISP_FUNCTION(CMyCtrl, "GetErrorID", GetErrorID, VT_I2, VTS_NONE)
//   END_DISPATCH_MAP()
//
// The result type and the VTS_ parameter list must agree with the member's C++ signature;
// a mismatch fails to compile. Parameter and result types:
//   VTS_I2 / VT_I2    short
//   VTS_I4 / VT_I4    LONG (or long)
//   VTS_BOOL / VT_BOOL  BOOL (or bool)
//   VTS_BSTR          LPCTSTR: the automation string converted to the ANSI code page
//                     (GB2312), zero-terminated; it ends at an embedded zero character and
//                     lives until the member returns
//   VT_EMPTY          no result (void)
// DISP_FUNCTION gives the member its 1-based position in the table as its id.
//
// Invoke, as an automation host sees it:
//   - the flags must include DISPATCH_METHOD (Visual Basic adds DISPATCH_PROPERTYGET);
//     otherwise DISP_E_MEMBERNOTFOUND, as for an unknown id;
//   - named arguments: DISP_E_NONAMEDARGS; a count other than the member's:
//     DISP_E_BADPARAMCOUNT;
//   - each argument is coerced with VariantChangeType (by-reference arguments are read
//     through their reference); a failure answers DISP_E_TYPEMISMATCH or DISP_E_OVERFLOW
//     (DISP_E_PARAMNOTOPTIONAL for an omitted argument) with *puArgErr set to the
//     argument's index in rgvarg;
//   - a short parameter takes -32768..65535 and keeps the low 16 bits, so that a port
//     above 32767 arrives the same whether the host sends it as a negative VT_I2 or as a
//     VT_I4 / VT_UI2 / text; other values are DISP_E_OVERFLOW;
//   - pVarResult (may be null) is overwritten with the result, VT_EMPTY for none; what it
//     held before is not freed, so pass an empty one;
//   - a C++ exception from the member does not cross the boundary: std::bad_alloc answers
//     E_OUTOFMEMORY, any other DISP_E_EXCEPTION with pExcepInfo filled.
// GetIDsOfNames matches member names without regard to ASCII case; names of parameters
// are not known, so a call naming any answers DISP_E_UNKNOWNNAME.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <span>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/com/dispatch.h"

// Text in the ANSI code page, as the control's methods take it.
using TCHAR = char;
using LPTSTR = char*;
using LPCTSTR = const char*;

// Parameter lists: concatenate, e.g. VTS_BSTR VTS_I2.
#define VTS_NONE ""
#define VTS_I2 "\x02"
#define VTS_I4 "\x03"
#define VTS_BSTR "\x08"
#define VTS_BOOL "\x0B"

namespace platform::afx {
class DispatchMap;
class EventMap;
}  // namespace platform::afx

// The root of every class that has a dispatch map.
class CCmdTarget {
 public:
  virtual ~CCmdTarget() = default;
  virtual const platform::afx::DispatchMap* GetDispatchMap() const { return nullptr; }
  static const platform::afx::DispatchMap* GetThisDispatchMap() { return nullptr; }
};

namespace platform::afx {

// One argument after coercion: integers and booleans in value (TRUE is 1), text as a
// pointer into storage the invoker keeps alive for the call.
union DispArg {
  LONG value;
  const char* text;
};

using DispThunk = LONG (*)(CCmdTarget& target, const DispArg* args);

struct DispatchEntry {
  const char* name;
  DISPID dispid;       // kDispidByPosition: the 1-based position in its table
  VARTYPE result;      // VT_EMPTY, VT_I2, VT_I4 or VT_BOOL
  const char* params;  // VTS_ codes in parameter order
  DispThunk call;

  size_t ParamCount() const { return std::char_traits<char>::length(params); }
};

inline constexpr DISPID kDispidByPosition = static_cast<DISPID>(0x7FFFFFFF);

class DispatchMap {
 public:
  // base: the map of the base class, searched after this one (may be null).
  DispatchMap(const DispatchMap* base, std::initializer_list<DispatchEntry> entries);

  // The entries of this class (without the base's), ids resolved.
  std::span<const DispatchEntry> entries() const { return entries_; }
  const DispatchEntry* FindById(DISPID id) const;
  const DispatchEntry* FindByName(std::u16string_view name) const;

  HRESULT GetIDsOfNames(REFIID riid, LPOLESTR* rgszNames, UINT cNames, DISPID* rgDispId) const;
  HRESULT Invoke(CCmdTarget& target, DISPID dispIdMember, REFIID riid, WORD wFlags,
                 DISPPARAMS* pDispParams, VARIANT* pVarResult, EXCEPINFO* pExcepInfo,
                 UINT* puArgErr) const;

 private:
  const DispatchMap* base_;
  std::vector<DispatchEntry> entries_;
};

// Events of an event interface: names, ids and parameter lists, for hosts that ask.
struct EventEntry {
  const char* name;
  DISPID dispid;
  const char* params;
};

class EventMap {
 public:
  EventMap(const EventMap* base, std::initializer_list<EventEntry> entries);
  std::span<const EventEntry> entries() const { return entries_; }
  const EventEntry* FindById(DISPID id) const;
  // Number of events of this map and its bases.
  size_t Count() const;

 private:
  const EventMap* base_;
  std::vector<EventEntry> entries_;
};

namespace detail {

template <typename M>
struct MemberTraits;
template <typename R, typename C, typename... A>
struct MemberTraits<R (C::*)(A...)> {
  using Result = R;
  using Class = C;
  using Params = std::tuple<A...>;
  static constexpr size_t kArity = sizeof...(A);
};
template <typename R, typename C, typename... A>
struct MemberTraits<R (C::*)(A...) const> : MemberTraits<R (C::*)(A...)> {};
template <typename R, typename C, typename... A>
struct MemberTraits<R (C::*)(A...) noexcept> : MemberTraits<R (C::*)(A...)> {};
template <typename R, typename C, typename... A>
struct MemberTraits<R (C::*)(A...) const noexcept> : MemberTraits<R (C::*)(A...)> {};

template <typename T>
using Plain = std::remove_cv_t<std::remove_reference_t<T>>;

template <typename P>
constexpr bool ParamMatches(char code) {
  using T = Plain<P>;
  if constexpr (std::is_same_v<T, short>) {
    return code == VT_I2;
  } else if constexpr (std::is_same_v<T, LONG>) {  // also BOOL
    return code == VT_I4 || code == VT_BOOL;
  } else if constexpr (std::is_same_v<T, long>) {
    return code == VT_I4;
  } else if constexpr (std::is_same_v<T, bool>) {
    return code == VT_BOOL;
  } else if constexpr (std::is_same_v<T, const char*>) {
    return code == VT_BSTR;
  } else {
    return false;
  }
}

template <typename R>
constexpr bool ResultMatches(VARTYPE vt) {
  using T = Plain<R>;
  if constexpr (std::is_void_v<T>) {
    return vt == VT_EMPTY;
  } else if constexpr (std::is_same_v<T, short>) {
    return vt == VT_I2;
  } else if constexpr (std::is_same_v<T, LONG>) {  // also BOOL
    return vt == VT_I4 || vt == VT_BOOL;
  } else if constexpr (std::is_same_v<T, long>) {
    return vt == VT_I4;
  } else if constexpr (std::is_same_v<T, bool>) {
    return vt == VT_BOOL;
  } else {
    return false;
  }
}

template <typename P>
P ArgAs(const DispArg& a) {
  using T = Plain<P>;
  if constexpr (std::is_same_v<T, const char*>) {
    return a.text;
  } else if constexpr (std::is_same_v<T, bool>) {
    return a.value != 0;
  } else {
    return static_cast<T>(a.value);
  }
}

template <typename T, auto Member>
LONG CallMember(CCmdTarget& target, const DispArg* args) {
  using Traits = MemberTraits<decltype(Member)>;
  using R = typename Traits::Result;
  T& self = static_cast<T&>(target);
  return [&]<size_t... I>(std::index_sequence<I...>)->LONG {
    if constexpr (std::is_void_v<R>) {
      (self.*Member)(ArgAs<std::tuple_element_t<I, typename Traits::Params>>(args[I])...);
      return 0;
    } else {
      return static_cast<LONG>(
          (self.*Member)(ArgAs<std::tuple_element_t<I, typename Traits::Params>>(args[I])...));
    }
  }
  (std::make_index_sequence<Traits::kArity>{});
}

// Never defined: reaching it in a constant expression fails the build with its name.
void DispatchParametersDoNotMatchTheMember();
void DispatchResultDoesNotMatchTheMember();

}  // namespace detail

template <typename T, auto Member>
consteval DispatchEntry MakeDispatchEntry(const char* name, DISPID dispid, VARTYPE result,
                                          const char* params) {
  using Traits = detail::MemberTraits<decltype(Member)>;
  static_assert(std::is_base_of_v<typename Traits::Class, T>, "member of another class");
  if (!detail::ResultMatches<typename Traits::Result>(result)) {
    detail::DispatchResultDoesNotMatchTheMember();
  }
  if (std::char_traits<char>::length(params) != Traits::kArity) {
    detail::DispatchParametersDoNotMatchTheMember();
  }
  [&]<size_t... I>(std::index_sequence<I...>) {
    const bool ok =
        (detail::ParamMatches<std::tuple_element_t<I, typename Traits::Params>>(params[I]) && ... &&
         true);
    if (!ok) detail::DispatchParametersDoNotMatchTheMember();
  }
  (std::make_index_sequence<Traits::kArity>{});
  return DispatchEntry{name, dispid, result, params, &detail::CallMember<T, Member>};
}

}  // namespace platform::afx

// In the class declaration; leaves the access at private.
#define DECLARE_DISPATCH_MAP()                                          \
 public:                                                                \
  static const ::platform::afx::DispatchMap* GetThisDispatchMap() {     \
    return &dispatchMap_;                                               \
  }                                                                     \
  const ::platform::afx::DispatchMap* GetDispatchMap() const override { \
    return &dispatchMap_;                                               \
  }                                                                     \
                                                                        \
 private:                                                               \
  static const ::platform::afx::DispatchMap dispatchMap_;

#define BEGIN_DISPATCH_MAP(theClass, baseClass)               \
  const ::platform::afx::DispatchMap theClass::dispatchMap_ { \
    baseClass::GetThisDispatchMap(), {
#define DISP_FUNCTION_ID(theClass, szExternalName, dispid, pfnMember, vtRetVal, vtsParams)   \
  ::platform::afx::MakeDispatchEntry<theClass, &theClass::pfnMember>(szExternalName, dispid, \
                                                                     vtRetVal, vtsParams),
#define DISP_FUNCTION(theClass, szExternalName, pfnMember, vtRetVal, vtsParams)             \
  DISP_FUNCTION_ID(theClass, szExternalName, ::platform::afx::kDispidByPosition, pfnMember, \
                   vtRetVal, vtsParams)
#define END_DISPATCH_MAP() \
  }                        \
  }                        \
  ;

// Event maps: the events of the control's event interface (there may be none).
#define DECLARE_EVENT_MAP()                                       \
 public:                                                          \
  static const ::platform::afx::EventMap* GetThisEventMap() {     \
    return &eventMap_;                                            \
  }                                                               \
  const ::platform::afx::EventMap* GetEventMap() const override { \
    return &eventMap_;                                            \
  }                                                               \
                                                                  \
 private:                                                         \
  static const ::platform::afx::EventMap eventMap_;

#define BEGIN_EVENT_MAP(theClass, baseClass)            \
  const ::platform::afx::EventMap theClass::eventMap_ { \
    baseClass::GetThisEventMap(), {
#define EVENT_CUSTOM_ID(szExternalName, dispid, vtsParams) \
  ::platform::afx::EventEntry{szExternalName, dispid, vtsParams},
#define END_EVENT_MAP() \
  }                     \
  }                     \
  ;
