// COleControl: the interfaces a container uses to site, move and close the control.
#include "platform/afx/olecontrol.h"

namespace {

bool IsWellFormed(const RECT& r) {
  return r.right >= r.left && r.bottom >= r.top;
}

}  // namespace

// The new site is retained before the old one is released, so setting the same site again can't
// drop its last reference in between. Null is accepted and just lets go of the current site.
HRESULT COleControl::SetClientSite(IOleClientSite* pClientSite) {
  if (pClientSite != nullptr) pClientSite->AddRef();
  if (m_pClientSite != nullptr) m_pClientSite->Release();
  m_pClientSite = pClientSite;
  return S_OK;
}

// With no site set this still succeeds and hands back null. Otherwise the caller owns the added
// reference.
HRESULT COleControl::GetClientSite(IOleClientSite** ppClientSite) {
  if (ppClientSite == nullptr) return E_POINTER;
  *ppClientSite = m_pClientSite;
  if (m_pClientSite != nullptr) m_pClientSite->AddRef();
  return S_OK;
}

HRESULT COleControl::Close(DWORD) {
  DestroyControlWindow();
  return S_OK;
}

HRESULT COleControl::DoVerb(LONG iVerb, LPMSG, IOleClientSite* pActiveSite, LONG, HWND hwndParent,
                            LPCRECT lprcPosRect) {
  switch (iVerb) {
    case OLEIVERB_HIDE:
      if (m_hWnd != nullptr) ShowWindow(m_hWnd, SW_HIDE);
      return S_OK;
    case OLEIVERB_PRIMARY:
    case OLEIVERB_SHOW:
    case OLEIVERB_UIACTIVATE:
    case OLEIVERB_INPLACEACTIVATE:
      break;
    // Verb 5 leaves the switch and is shown like the primary verb, while an unlisted negative one
    // such as -6 is refused.
    default:
      // A positive verb the object does not know is taken as its primary verb.
      if (iVerb <= 0) return E_NOTIMPL;
      break;
  }
  if (m_hWnd != nullptr) {
    if (lprcPosRect != nullptr) {
      // A malformed rectangle stops the verb before a hidden window is shown.
      if (const HRESULT hr = SetObjectRects(lprcPosRect, nullptr); FAILED(hr)) return hr;
    }
    ShowWindow(m_hWnd, SW_SHOW);
  } else {
    if (hwndParent == nullptr || !IsWindow(hwndParent)) return E_INVALIDARG;
    if (lprcPosRect == nullptr || !IsWellFormed(*lprcPosRect)) return E_INVALIDARG;
    if (const HRESULT hr = CreateControlWindow(hwndParent, *lprcPosRect); FAILED(hr)) return hr;
    // The site passed with the call wins over the stored one, and having neither is allowed.
    IOleClientSite* site = pActiveSite ? pActiveSite : m_pClientSite;
    if (site != nullptr) site->ShowObject();
  }
  // An unknown positive verb reports success with a notice: the control was shown, but not by a
  // verb it knows.
  return iVerb > 0 ? OLEOBJ_S_INVALIDVERB : S_OK;
}

HRESULT COleControl::GetUserClassID(CLSID* pClsid) {
  if (pClsid == nullptr) return E_POINTER;
  return GetControlClassID(pClsid);
}

HRESULT COleControl::GetMiscStatus(DWORD, DWORD* pdwStatus) {
  if (pdwStatus == nullptr) return E_POINTER;
  *pdwStatus = GetControlMiscStatus();
  return S_OK;
}

HRESULT COleControl::GetWindow(HWND* phwnd) {
  if (phwnd == nullptr) return E_POINTER;
  *phwnd = m_hWnd;
  // The null handle has already been written when this fails.
  return m_hWnd != nullptr ? S_OK : E_FAIL;
}

HRESULT COleControl::InPlaceDeactivate() {
  DestroyControlWindow();
  return S_OK;
}

// The position is kept even without a window. Edges become a size for MoveWindow: left 10 and
// right 110 give width 100, and equal edges pass as an empty rectangle.
HRESULT COleControl::SetObjectRects(LPCRECT lprcPosRect, LPCRECT) {
  if (lprcPosRect == nullptr || !IsWellFormed(*lprcPosRect)) return E_INVALIDARG;
  m_rcPos = *lprcPosRect;
  if (m_hWnd != nullptr) {
    MoveWindow(m_hWnd, m_rcPos.left, m_rcPos.top, m_rcPos.right - m_rcPos.left,
               m_rcPos.bottom - m_rcPos.top, TRUE);
  }
  return S_OK;
}
