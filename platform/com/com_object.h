// The IUnknown part shared by the platform's own COM objects: QueryInterface over a fixed
// list of interfaces, and a thread-safe reference count that deletes the object when the
// last reference goes. An object starts with one reference, its creator's.
#pragma once

#include <atomic>

#include "platform/com/unknown.h"

namespace platform {

// One interface an object answers for, with the IID that asks for it.
template <typename Interface, const IID& kIid>
struct Implements {
  using Type = Interface;
  static constexpr const IID& iid = kIid;
};

// Derive as `class Foo final : public ComObject<Implements<IFoo, IID_IFoo>, ...>`.
// IID_IUnknown answers with the first interface in the list.
template <typename First, typename... Rest>
class ComObject : public First::Type, public Rest::Type... {
 public:
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (ppv == nullptr) return E_POINTER;
    *ppv = nullptr;
    if (riid == IID_IUnknown || riid == First::iid) {
      *ppv = static_cast<typename First::Type*>(this);
    } else {
      // Stops at the first match; with no further interfaces there is nothing to look at.
      static_cast<void>(
          ((riid == Rest::iid && (*ppv = static_cast<typename Rest::Type*>(this), true)) || ...));
    }
    if (*ppv == nullptr) return E_NOINTERFACE;
    AddRef();
    return S_OK;
  }
  ULONG AddRef() override { return ++refs_; }
  ULONG Release() override {
    const ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }

 protected:
  ComObject() = default;
  virtual ~ComObject() = default;
  ComObject(const ComObject&) = delete;
  ComObject& operator=(const ComObject&) = delete;

  // References held right now (for objects that report it).
  ULONG RefCount() const { return refs_.load(); }

 private:
  std::atomic<ULONG> refs_{1};
};

}  // namespace platform
