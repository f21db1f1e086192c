// IClassFactory: what a module hands out per class so that a host can create objects.
#pragma once

#include "platform/com/unknown.h"

inline constexpr IID IID_IClassFactory =
    platform::GuidFromLiteral("{00000001-0000-0000-C000-000000000046}");

struct IClassFactory : IUnknown {
  // Creates one object and asks it for riid. A non-null outer unknown is refused with
  // CLASS_E_NOAGGREGATION.
  virtual HRESULT CreateInstance(IUnknown* pUnkOuter, REFIID riid, void** ppv) = 0;
  // Keeps the module loaded while fLock is TRUE (counted).
  virtual HRESULT LockServer(BOOL fLock) = 0;

 protected:
  ~IClassFactory() = default;
};
using LPCLASSFACTORY = IClassFactory*;
