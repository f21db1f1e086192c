// IUnknown: reference counting and interface lookup, the root of every COM interface.
// The interfaces here are C++ abstract classes; objects are used on the thread that made them.
#pragma once

#include "platform/com/guid.h"

inline constexpr IID IID_IUnknown =
    platform::GuidFromLiteral("{00000000-0000-0000-C000-000000000046}");

struct IUnknown {
  // On success stores an AddRef'ed pointer in *ppv; otherwise stores null and returns
  // E_NOINTERFACE (E_POINTER when ppv is null).
  virtual HRESULT QueryInterface(REFIID riid, void** ppv) = 0;
  virtual ULONG AddRef() = 0;
  virtual ULONG Release() = 0;

 protected:
  ~IUnknown() = default;  // objects go away through Release only
};
using LPUNKNOWN = IUnknown*;
