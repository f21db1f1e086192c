// The host's page: a top-level window on which controls are sited side by side, as a
// container page holds them, each with a client site of its own. The page closes its
// controls before its window goes. Use it on the thread that made it.
#pragma once

#include <memory>
#include <vector>

#include "host/console.h"
#include "platform/com/com_ptr.h"
#include "platform/com/dispatch.h"
#include "platform/com/oleobject.h"
#include "platform/win/window.h"

namespace host {

class ClientSite;

// One control on the page.
class SitedControl {
 public:
  ~SitedControl();
  SitedControl(const SitedControl&) = delete;
  SitedControl& operator=(const SitedControl&) = delete;

  IDispatch* dispatch() const { return dispatch_.Get(); }
  // The control's window.
  HWND hwnd() const;
  // Moves the control to rect of the page's client area (IOleInPlaceObject::SetObjectRects,
  // as a container does when its layout changes).
  void Move(const RECT& rect);

 private:
  friend class Page;
  SitedControl() = default;

  platform::ComPtr<IOleObject> object_;
  platform::ComPtr<IOleInPlaceObject> inPlace_;
  platform::ComPtr<IDispatch> dispatch_;
  platform::ComPtr<ClientSite> site_;
};

class Page {
 public:
  // A visible page with a client area of width x height.
  Page(int width, int height, const char* title);
  ~Page();
  Page(const Page&) = delete;
  Page& operator=(const Page&) = delete;

  HWND hwnd() const { return hwnd_; }
  // Gives the page a client area of width x height.
  void Resize(int width, int height);
  // Whether the page's window was asked to close (the user closed it on screen).
  bool closeAsked() const { return closeAsked_; }

  // Sites control at rect of the page's client area; null, with the reason told, when it
  // cannot be (no window, no scripting interface, in-place activation refused).
  SitedControl* Site(const platform::ComPtr<IUnknown>& control, const RECT& rect,
                     const Console& console);

 private:
  static LRESULT CALLBACK Proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

  HWND hwnd_ = nullptr;
  bool closeAsked_ = false;
  std::vector<std::unique_ptr<SitedControl>> controls_;
};

}  // namespace host
