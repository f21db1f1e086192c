// COleControl: lifetime, IUnknown, IDispatch and persistence. The window side is in
// olecontrol_window.cpp, the container-facing interfaces in olecontrol_site.cpp.
#include "platform/afx/olecontrol.h"

#include <new>

#include "platform/afx/factory.h"

namespace {

const platform::afx::DispatchMap& EmptyDispatchMap() {
  static const platform::afx::DispatchMap empty(nullptr, {});
  return empty;
}

}  // namespace

COleControl::COleControl() = default;

COleControl::~COleControl() {
  if (m_hWnd != nullptr) {
    // Deleted without a final release: the derived parts are gone, so the window must
    // not reach this object any more while it is torn down.
    SetWindowLongPtrA(m_hWnd, GWLP_USERDATA, 0);
    DestroyControlWindow();
  }
  if (m_pClientSite != nullptr) m_pClientSite->Release();
}

void COleControl::InitializeIIDs(const IID* piidPrimary, const IID* piidEvents) {
  m_iidPrimary = piidPrimary ? *piidPrimary : IID_NULL;
  m_iidEvents = piidEvents ? *piidEvents : IID_NULL;
}

// --- IUnknown ---

HRESULT COleControl::QueryInterface(REFIID riid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  *ppv = nullptr;
  if (riid == IID_IUnknown || riid == IID_IDispatch ||
      (riid == m_iidPrimary && m_iidPrimary != IID_NULL)) {
    *ppv = static_cast<IDispatch*>(this);
  } else if (riid == IID_IOleObject) {
    *ppv = static_cast<IOleObject*>(this);
  } else if (riid == IID_IOleWindow || riid == IID_IOleInPlaceObject) {
    *ppv = static_cast<IOleInPlaceObject*>(this);
  } else if (riid == IID_IPersist || riid == IID_IPersistPropertyBag) {
    *ppv = static_cast<IPersistPropertyBag*>(this);
  } else {
    return E_NOINTERFACE;
  }
  AddRef();
  return S_OK;
}

ULONG COleControl::AddRef() {
  return ++m_refs;
}

ULONG COleControl::Release() {
  ULONG current = m_refs.load();
  // One Release too many is the caller's fault; it must not delete the object twice.
  do {
    if (current == 0) return 0;
  } while (!m_refs.compare_exchange_weak(current, current - 1));
  if (current - 1 == 0) {
    // Handlers that run while the window closes may take and drop references; the
    // count stays above zero so that none of them starts a second final release.
    m_refs = 1;
    // The object's module counts it until this thread is back here, out of its code.
    platform::afx::DeferModuleUnlocks deferred;
    OnFinalRelease();
    return 0;
  }
  return current - 1;
}

void COleControl::OnFinalRelease() {
  DestroyControlWindow();
  delete this;
}

// --- IDispatch ---

HRESULT COleControl::GetPrimaryTypeInfo(LCID, ITypeInfo** ppTInfo) {
  if (ppTInfo != nullptr) *ppTInfo = nullptr;
  return E_NOTIMPL;
}

HRESULT COleControl::GetTypeInfoCount(UINT* pctinfo) {
  if (pctinfo == nullptr) return E_POINTER;
  ITypeInfo* info = nullptr;
  const HRESULT hr = GetPrimaryTypeInfo(LOCALE_SYSTEM_DEFAULT, &info);
  *pctinfo = SUCCEEDED(hr) && info != nullptr ? 1 : 0;
  if (info != nullptr) info->Release();
  return S_OK;
}

HRESULT COleControl::GetTypeInfo(UINT iTInfo, LCID lcid, ITypeInfo** ppTInfo) {
  if (ppTInfo == nullptr) return E_POINTER;
  *ppTInfo = nullptr;
  if (iTInfo != 0) return DISP_E_BADINDEX;
  return GetPrimaryTypeInfo(lcid, ppTInfo);
}

HRESULT COleControl::GetIDsOfNames(REFIID riid, LPOLESTR* rgszNames, UINT cNames, LCID,
                                   DISPID* rgDispId) {
  const platform::afx::DispatchMap* map = GetDispatchMap();
  return (map ? *map : EmptyDispatchMap()).GetIDsOfNames(riid, rgszNames, cNames, rgDispId);
}

HRESULT COleControl::Invoke(DISPID dispIdMember, REFIID riid, LCID, WORD wFlags,
                            DISPPARAMS* pDispParams, VARIANT* pVarResult, EXCEPINFO* pExcepInfo,
                            UINT* puArgErr) {
  const platform::afx::DispatchMap* map = GetDispatchMap();
  // A method may lead the host to drop its references; the object lives until it returns.
  AddRef();
  const HRESULT hr =
      (map ? *map : EmptyDispatchMap())
          .Invoke(*this, dispIdMember, riid, wFlags, pDispParams, pVarResult, pExcepInfo, puArgErr);
  Release();
  return hr;
}

// --- What the control answers about its class ---

HRESULT COleControl::GetControlClassID(CLSID* pClsid) {
  if (pClsid != nullptr) *pClsid = CLSID_NULL;
  return E_NOTIMPL;
}

DWORD COleControl::GetControlMiscStatus() {
  return 0;
}

// --- IPersistPropertyBag ---

HRESULT COleControl::GetClassID(CLSID* pClassID) {
  if (pClassID == nullptr) return E_POINTER;
  return GetControlClassID(pClassID);
}

HRESULT COleControl::InitNew() {
  try {
    OnResetState();
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

void COleControl::OnResetState() {
  RunExchange(CPropExchange::Direction::kReset, nullptr);
}

HRESULT COleControl::Load(IPropertyBag* pPropBag, IErrorLog*) {
  if (pPropBag == nullptr) return E_POINTER;
  return RunExchange(CPropExchange::Direction::kLoad, pPropBag);
}

HRESULT COleControl::Save(IPropertyBag* pPropBag, BOOL, BOOL) {
  if (pPropBag == nullptr) return E_POINTER;
  return RunExchange(CPropExchange::Direction::kSave, pPropBag);
}

HRESULT COleControl::RunExchange(CPropExchange::Direction direction, IPropertyBag* bag) {
  CPropExchange px(direction, bag);
  try {
    DoPropExchange(&px);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  return px.Result();
}

void COleControl::DoPropExchange(CPropExchange*) {}

BOOL COleControl::ExchangeVersion(CPropExchange* pPX, DWORD dwVersionDefault, BOOL bConvert) {
  if (pPX == nullptr) return FALSE;
  return pPX->ExchangeVersion(m_dwVersionLoaded, dwVersionDefault, bConvert);
}
