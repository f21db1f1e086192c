/*
 * Moves a control's version number between a caller's variable and a property bag, in the
 * direction fixed at construction. Resetting needs no bag, while loading and saving fail with
 * E_POINTER without one. Failures return FALSE and also stay in the shared result, so a caller can
 * run the exchange first and check afterwards.
 */
#include "platform/afx/propexchange.h"

CPropExchange::CPropExchange(Direction direction, IPropertyBag* bag)
    : direction_(direction), bag_(bag) {}

void CPropExchange::Fail(HRESULT hr) {
  // Later failures don't replace the first one.
  if (SUCCEEDED(result_)) result_ = hr;
}

BOOL CPropExchange::ExchangeVersion(DWORD& dwVersionLoaded, DWORD dwVersionDefault, BOOL bConvert) {
  switch (direction_) {
    case Direction::kReset:
      dwVersionLoaded = dwVersionDefault;
      version_ = dwVersionDefault;
      return TRUE;

    case Direction::kLoad: {
      version_ = dwVersionLoaded = dwVersionDefault;
      if (bag_ == nullptr) {
        Fail(E_POINTER);
        return FALSE;
      }
      VARIANT stored;
      VariantInit(&stored);
      const HRESULT hr = bag_->Read(kVersionPropertyName, &stored, nullptr);
      if (hr == E_INVALIDARG) return TRUE;  // nothing stored: the default version
      if (FAILED(hr)) {
        Fail(hr);
        return FALSE;
      }
      // A version is 32 bits; a bag may hold it signed, unsigned or as text.
      VARIANT number;
      VariantInit(&number);
      // If a stored -1 overflows as unsigned, it is converted as signed instead, and reading the
      // same 32 bits through ulVal gives 0xFFFFFFFF.
      HRESULT conv = VariantChangeType(&number, &stored, 0, VT_UI4);
      if (conv == DISP_E_OVERFLOW) {
        conv = VariantChangeType(&number, &stored, 0, VT_I4);
      }
      VariantClear(&stored);
      if (FAILED(conv)) {
        Fail(conv);
        return FALSE;
      }
      version_ = dwVersionLoaded = number.ulVal;
      return TRUE;
    }

    case Direction::kSave: {
      if (bag_ == nullptr) {
        Fail(E_POINTER);
        return FALSE;
      }
      // A control that never loaded anything saves as its own version.
      const DWORD kept = dwVersionLoaded != 0 ? dwVersionLoaded : dwVersionDefault;
      // With 1 loaded and 2 as default, converting saves 2 and not converting saves 1.
      version_ = bConvert ? dwVersionDefault : kept;
      VARIANT v;
      VariantInit(&v);
      v.vt = VT_I4;
      v.lVal = static_cast<LONG>(version_);
      const HRESULT hr = bag_->Write(kVersionPropertyName, &v);
      if (FAILED(hr)) {
        Fail(hr);
        return FALSE;
      }
      return TRUE;
    }
  }
  return FALSE;
}
