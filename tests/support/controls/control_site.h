// Siting a control on the test container's page window, as an OLE container does: the
// container's client site, DoVerb(OLEIVERB_INPLACEACTIVATE) into the page at a rectangle,
// SetObjectRects to move it, Close to take its window down. Use on the page's thread.
#pragma once

#include "platform/com/com_object.h"
#include "platform/com/com_ptr.h"
#include "platform/com/dispatch.h"
#include "platform/com/oleobject.h"
#include "tests/support/page_window.h"

namespace velmora::test {

// The container's side of one sited control: counts what the control asks of it.
class ClientSite final
    : public platform::ComObject<platform::Implements<IOleClientSite, IID_IOleClientSite>> {
 public:
  static platform::ComPtr<ClientSite> Create();

  HRESULT ShowObject() override;

  int showObjectCalls() const { return showObjectCalls_; }
  // References held on the site (by the test and by the control).
  ULONG refs() const { return RefCount(); }

 private:
  ClientSite() = default;
  ~ClientSite() = default;
  int showObjectCalls_ = 0;
};

class ControlSite {
 public:
  // Takes a reference on control; gives it a client site (SetClientSite first, as
  // OLEMISC_SETCLIENTSITEFIRST controls want). Fails the test if the control lacks
  // IOleObject or IOleInPlaceObject.
  explicit ControlSite(IUnknown* control);
  // Closes the window, clears the client site and drops every reference.
  ~ControlSite();
  ControlSite(const ControlSite&) = delete;
  ControlSite& operator=(const ControlSite&) = delete;

  // DoVerb(OLEIVERB_INPLACEACTIVATE) as a child of page at rect.
  HRESULT Site(PageWindow& page, const RECT& rect);
  HRESULT Move(const RECT& rect);
  HRESULT Close();
  // The control's window (null while it has none).
  HWND hwnd() const;

  IOleObject* oleObject() const { return oleObject_.Get(); }
  IOleInPlaceObject* inPlace() const { return inPlace_.Get(); }
  IDispatch* dispatch() const { return dispatch_.Get(); }
  ClientSite& clientSite() const { return *site_.Get(); }

  // Drops the container's references (the control may then go away); the site object
  // stays for inspection.
  void ReleaseControl();

 private:
  platform::ComPtr<IOleObject> oleObject_;
  platform::ComPtr<IOleInPlaceObject> inPlace_;
  platform::ComPtr<IDispatch> dispatch_;
  platform::ComPtr<ClientSite> site_;
};

}  // namespace velmora::test
