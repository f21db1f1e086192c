// Property exchange: one DoPropExchange routine of a control serves loading, saving and
// resetting its persistent data. The control here persists only its version.
#pragma once

#include <string>

#include "platform/com/persist.h"

class CPropExchange {
 public:
  enum class Direction { kLoad, kSave, kReset };

  // bag may be null for kReset, which gives every property its default.
  CPropExchange(Direction direction, IPropertyBag* bag);

  BOOL IsLoading() const { return direction_ != Direction::kSave; }
  Direction GetDirection() const { return direction_; }
  // The version exchanged by ExchangeVersion (0 before it ran).
  DWORD GetVersion() const { return version_; }

  // Loading: dwVersionLoaded receives the stored version, or dwVersionDefault when none is
  // stored. Saving: stores dwVersionDefault when bConvert is TRUE, else the version that
  // was loaded, so that data kept unconverted stays readable by its own version.
  // FALSE when the stored version is not a number or the bag refuses to store it.
  BOOL ExchangeVersion(DWORD& dwVersionLoaded, DWORD dwVersionDefault, BOOL bConvert);

  // The first failure of a bag call, S_OK while every exchange worked.
  HRESULT Result() const { return result_; }

 private:
  void Fail(HRESULT hr);

  Direction direction_;
  IPropertyBag* bag_;  // not owned; outlives the exchange
  DWORD version_ = 0;
  HRESULT result_ = S_OK;
};

// The property name the control version is stored under.
inline constexpr const OLECHAR* kVersionPropertyName = u"_Version";
