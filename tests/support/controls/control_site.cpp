/*
 * Plays the OLE container for one control. The constructor queries the interfaces and hands over
 * the client site, Site activates the control in the page, and ReleaseControl undoes it all. A
 * failed query leaves a null pointer, which the later calls answer with E_NOINTERFACE or a null
 * window.
 */
#include "tests/support/controls/control_site.h"

#include <gtest/gtest.h>

namespace velmora::test {

platform::ComPtr<ClientSite> ClientSite::Create() {
  return platform::ComPtr<ClientSite>::Adopt(new ClientSite());
}

HRESULT ClientSite::ShowObject() {
  ++showObjectCalls_;
  return S_OK;
}

ControlSite::ControlSite(IUnknown* control) : site_(ClientSite::Create()) {
  EXPECT_EQ(control->QueryInterface(IID_IOleObject, oleObject_.PutVoid()), S_OK);
  EXPECT_EQ(control->QueryInterface(IID_IOleInPlaceObject, inPlace_.PutVoid()), S_OK);
  // A control need not be scriptable to be sited.
  control->QueryInterface(IID_IDispatch, dispatch_.PutVoid());
  if (oleObject_) oleObject_->SetClientSite(site_.Get());
}

ControlSite::~ControlSite() {
  ReleaseControl();
}

// Close comes first, while the control still has its client site, and the references are dropped
// last. The destructor calls this too, so a second call must find oleObject_ empty and skip the
// shutdown.
void ControlSite::ReleaseControl() {
  if (oleObject_) {
    oleObject_->Close(OLECLOSE_NOSAVE);
    oleObject_->SetClientSite(nullptr);
  }
  dispatch_.Reset();
  inPlace_.Reset();
  oleObject_.Reset();
}

HRESULT ControlSite::Site(PageWindow& page, const RECT& rect) {
  if (!oleObject_) return E_NOINTERFACE;
  return oleObject_->DoVerb(OLEIVERB_INPLACEACTIVATE, nullptr, site_.Get(), 0, page.hwnd(), &rect);
}

HRESULT ControlSite::Move(const RECT& rect) {
  if (!inPlace_) return E_NOINTERFACE;
  // The same rectangle serves as position and clip, so no part of the control is cut off.
  return inPlace_->SetObjectRects(&rect, &rect);
}

HRESULT ControlSite::Close() {
  if (!oleObject_) return E_NOINTERFACE;
  return oleObject_->Close(OLECLOSE_NOSAVE);
}

HWND ControlSite::hwnd() const {
  HWND hwnd = nullptr;
  if (inPlace_) inPlace_->GetWindow(&hwnd);
  return hwnd;
}

}  // namespace velmora::test
