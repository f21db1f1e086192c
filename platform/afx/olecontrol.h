// COleControl: the base class of an ActiveX-style control. It owns the control's child
// window, routes its messages to virtual handlers, implements IUnknown and IDispatch from
// the class's dispatch map, the container-facing IOleObject / IOleInPlaceObject subset a
// host uses to site, move and close the control, and IPersistPropertyBag through
// DoPropExchange.
//
// Lifetime: a new control holds one reference, owned by whoever created it (the class
// factory hands it out through QueryInterface and then releases its own). When the last
// reference goes, OnFinalRelease runs; by default it closes the window and deletes the
// object. A factory-made object counts in its module until that final release has
// returned out of the module's code. A control is used on the thread that created it, as
// an apartment object is.
//
// Window: DoVerb(OLEIVERB_INPLACEACTIVATE or _SHOW, ..., parent, rect) creates it as a
// visible child of the container's window at rect; SetObjectRects moves it; Close (or
// InPlaceDeactivate) destroys it. While it exists m_hWnd names it, else m_hWnd is null.
//
// Type information: GetTypeInfoCount and GetTypeInfo answer from GetPrimaryTypeInfo,
// which a control with a type library overrides (the module connects its library there);
// the default has none: a count of 0 and E_NOTIMPL.
#pragma once

#include <atomic>

#include "platform/afx/dispatch_map.h"
#include "platform/afx/propexchange.h"
#include "platform/com/dispatch.h"
#include "platform/com/oleobject.h"
#include "platform/com/persist.h"
#include "platform/win/window.h"

class COleControl : public CCmdTarget,
                    public IDispatch,
                    public IOleObject,
                    public IOleInPlaceObject,
                    public IPersistPropertyBag {
 public:
  COleControl();
  ~COleControl() override;
  COleControl(const COleControl&) = delete;
  COleControl& operator=(const COleControl&) = delete;

  // Names the control's own dispatch interface and its event interface: QueryInterface
  // answers the first with IDispatch.
  void InitializeIIDs(const IID* piidPrimary, const IID* piidEvents);
  const IID& GetPrimaryIID() const { return m_iidPrimary; }
  const IID& GetEventIID() const { return m_iidEvents; }
  virtual const platform::afx::EventMap* GetEventMap() const { return nullptr; }
  static const platform::afx::EventMap* GetThisEventMap() { return nullptr; }

  // --- IUnknown ---
  HRESULT QueryInterface(REFIID riid, void** ppv) override;
  ULONG AddRef() override;
  ULONG Release() override;
  ULONG GetRefCount() const { return m_refs.load(); }
  // The object's identity (its IUnknown), without a reference of its own: the control
  // derives from several interfaces, so a plain conversion to IUnknown* is ambiguous.
  IUnknown* GetControllingUnknown() { return static_cast<IDispatch*>(this); }

  // --- IDispatch (from the dispatch map) ---
  HRESULT GetTypeInfoCount(UINT* pctinfo) override;
  HRESULT GetTypeInfo(UINT iTInfo, LCID lcid, ITypeInfo** ppTInfo) override;
  HRESULT GetIDsOfNames(REFIID riid, LPOLESTR* rgszNames, UINT cNames, LCID lcid,
                        DISPID* rgDispId) override;
  HRESULT Invoke(DISPID dispIdMember, REFIID riid, LCID lcid, WORD wFlags, DISPPARAMS* pDispParams,
                 VARIANT* pVarResult, EXCEPINFO* pExcepInfo, UINT* puArgErr) override;

  // --- IOleObject ---
  HRESULT SetClientSite(IOleClientSite* pClientSite) override;
  HRESULT GetClientSite(IOleClientSite** ppClientSite) override;
  HRESULT Close(DWORD dwSaveOption) override;
  HRESULT DoVerb(LONG iVerb, LPMSG lpmsg, IOleClientSite* pActiveSite, LONG lindex, HWND hwndParent,
                 LPCRECT lprcPosRect) override;
  HRESULT GetUserClassID(CLSID* pClsid) override;
  HRESULT GetMiscStatus(DWORD dwAspect, DWORD* pdwStatus) override;

  // --- IOleInPlaceObject ---
  HRESULT GetWindow(HWND* phwnd) override;
  HRESULT InPlaceDeactivate() override;
  HRESULT SetObjectRects(LPCRECT lprcPosRect, LPCRECT lprcClipRect) override;

  // --- IPersistPropertyBag ---
  HRESULT GetClassID(CLSID* pClassID) override;
  HRESULT InitNew() override;
  HRESULT Load(IPropertyBag* pPropBag, IErrorLog* pErrorLog) override;
  HRESULT Save(IPropertyBag* pPropBag, BOOL fClearDirty, BOOL fSaveAllProperties) override;

  // --- The window ---
  HWND m_hWnd = nullptr;
  HWND GetSafeHwnd() const { return m_hWnd; }
  // The client area of the control's window; empty while it has none.
  void GetClientRect(LPRECT rect) const;
  UINT_PTR SetTimer(UINT_PTR nIDEvent, UINT nElapse, TIMERPROC lpfnTimer = nullptr);
  BOOL KillTimer(UINT_PTR nIDEvent);
  // Repaints the whole control (or rect) through WM_PAINT → OnDraw.
  void InvalidateControl(LPCRECT rect = nullptr, BOOL bErase = TRUE);

  // The version loaded by the last property exchange (0 before any).
  DWORD GetVersionLoaded() const { return m_dwVersionLoaded; }

  // The window class every control window is created with.
  static constexpr const char* kWindowClassName = "VelmoraOleControl";

 protected:
  // Message handlers, called on the window's thread. The defaults do the window's default.
  // OnCreate: return -1 to refuse creation (DoVerb then fails with E_FAIL).
  virtual int OnCreate(CREATESTRUCTA* lpCreateStruct);
  virtual void OnSize(UINT nType, int cx, int cy);
  virtual void OnTimer(UINT_PTR nIDEvent);
  virtual void OnKeyDown(UINT nChar, UINT nRepCnt, UINT nFlags);
  // Called while the window still exists, before its children go.
  virtual void OnDestroy();
  // WM_PAINT: the default paints through OnDraw between BeginPaint and EndPaint.
  virtual void OnPaint();
  // Draws the control: bounds is the client area, invalid the part to repaint.
  virtual void OnDraw(HDC hdc, const RECT& rcBounds, const RECT& rcInvalid);
  // Every message of the window comes through here first; the default routes to the
  // handlers above and hands the rest to DefWindowProcA.
  virtual LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam);
  // The default processing of the message WindowProc is handling.
  LRESULT Default();

  // The last reference went away. The default closes the window and deletes this.
  virtual void OnFinalRelease();

  // Persistence: the default exchanges nothing (the framework has no stock properties).
  virtual void DoPropExchange(CPropExchange* pPX);
  // Exchanges the control's version through pPX into m_dwVersionLoaded.
  BOOL ExchangeVersion(CPropExchange* pPX, DWORD dwVersionDefault, BOOL bConvert = TRUE);
  // InitNew: the default runs DoPropExchange in reset direction.
  virtual void OnResetState();

  // What the control answers about its class; defaults: no class id (E_NOTIMPL), status 0.
  virtual HRESULT GetControlClassID(CLSID* pClsid);
  virtual DWORD GetControlMiscStatus();
  // The type information of the primary dispatch interface; see above.
  virtual HRESULT GetPrimaryTypeInfo(LCID lcid, ITypeInfo** ppTInfo);

 private:
  static LRESULT CALLBACK ControlWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
  HRESULT CreateControlWindow(HWND parent, const RECT& rect);
  void DestroyControlWindow();
  HRESULT RunExchange(CPropExchange::Direction direction, IPropertyBag* bag);

  std::atomic<ULONG> m_refs{1};
  IID m_iidPrimary = IID_NULL;
  IID m_iidEvents = IID_NULL;
  IOleClientSite* m_pClientSite = nullptr;  // one reference held
  RECT m_rcPos = {0, 0, 0, 0};
  DWORD m_dwVersionLoaded = 0;
  // The message WindowProc is handling, for Default().
  struct CurrentMessage {
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
  };
  CurrentMessage m_current = {0, 0, 0};
};
