// The OLE interfaces a container uses to site a control in one of its windows, move and
// size it, and close it: the subset of IOleObject, IOleClientSite and IOleInPlaceObject
// that such a host needs.
#pragma once

#include "platform/com/unknown.h"
#include "platform/win/window.h"

inline constexpr IID IID_IOleObject =
    platform::GuidFromLiteral("{00000112-0000-0000-C000-000000000046}");
inline constexpr IID IID_IOleInPlaceObject =
    platform::GuidFromLiteral("{00000113-0000-0000-C000-000000000046}");
inline constexpr IID IID_IOleWindow =
    platform::GuidFromLiteral("{00000114-0000-0000-C000-000000000046}");
inline constexpr IID IID_IOleClientSite =
    platform::GuidFromLiteral("{00000118-0000-0000-C000-000000000046}");

// Verbs.
inline constexpr LONG OLEIVERB_PRIMARY = 0;
inline constexpr LONG OLEIVERB_SHOW = -1;
inline constexpr LONG OLEIVERB_OPEN = -2;
inline constexpr LONG OLEIVERB_HIDE = -3;
inline constexpr LONG OLEIVERB_UIACTIVATE = -4;
inline constexpr LONG OLEIVERB_INPLACEACTIVATE = -5;
inline constexpr LONG OLEIVERB_PROPERTIES = -7;

// Close options.
inline constexpr DWORD OLECLOSE_SAVEIFDIRTY = 0;
inline constexpr DWORD OLECLOSE_NOSAVE = 1;
inline constexpr DWORD OLECLOSE_PROMPTSAVE = 2;

inline constexpr DWORD DVASPECT_CONTENT = 1;

// Miscellaneous status bits a control class announces.
inline constexpr DWORD OLEMISC_RECOMPOSEONRESIZE = 0x00000001;
inline constexpr DWORD OLEMISC_CANTLINKINSIDE = 0x00000010;
inline constexpr DWORD OLEMISC_INSIDEOUT = 0x00000080;
inline constexpr DWORD OLEMISC_ACTIVATEWHENVISIBLE = 0x00000100;
inline constexpr DWORD OLEMISC_SETCLIENTSITEFIRST = 0x00020000;

// The container's side of one embedded object.
struct IOleClientSite : IUnknown {
  // The object asks to be made visible in its container (it does so when its window
  // has been created in place).
  virtual HRESULT ShowObject() = 0;

 protected:
  ~IOleClientSite() = default;
};

struct IOleObject : IUnknown {
  // The object keeps a reference to the site until another one (or null) is set.
  virtual HRESULT SetClientSite(IOleClientSite* pClientSite) = 0;
  virtual HRESULT GetClientSite(IOleClientSite** ppClientSite) = 0;
  // Closes the object: its window is destroyed; the object itself stays usable.
  virtual HRESULT Close(DWORD dwSaveOption) = 0;
  // OLEIVERB_INPLACEACTIVATE, _SHOW, _UIACTIVATE and _PRIMARY create the object's window as
  // a child of hwndParent at lprcPosRect (or move and show the existing one);
  // OLEIVERB_HIDE hides it.
  virtual HRESULT DoVerb(LONG iVerb, LPMSG lpmsg, IOleClientSite* pActiveSite, LONG lindex,
                         HWND hwndParent, LPCRECT lprcPosRect) = 0;
  virtual HRESULT GetUserClassID(CLSID* pClsid) = 0;
  virtual HRESULT GetMiscStatus(DWORD dwAspect, DWORD* pdwStatus) = 0;

 protected:
  ~IOleObject() = default;
};

struct IOleWindow : IUnknown {
  virtual HRESULT GetWindow(HWND* phwnd) = 0;

 protected:
  ~IOleWindow() = default;
};

struct IOleInPlaceObject : IOleWindow {
  // Leaves in-place activation: the window is destroyed.
  virtual HRESULT InPlaceDeactivate() = 0;
  // Moves and sizes the window to lprcPosRect (in the parent's client coordinates).
  virtual HRESULT SetObjectRects(LPCRECT lprcPosRect, LPCRECT lprcClipRect) = 0;

 protected:
  ~IOleInPlaceObject() = default;
};
