// COleControl: the control's window, its class and the routing of its messages.
#include "platform/afx/olecontrol.h"

namespace {

// The control whose window this thread is creating. A window of the control class made
// by anyone else (with any creation parameter) gets no object behind it.
thread_local COleControl* t_creating = nullptr;

bool RegisterControlClass(WNDPROC proc) {
  // One class for every control of the process, registered on first use.
  static const bool registered = [proc] {
    WNDCLASSA wc{};
    wc.lpfnWndProc = proc;
    wc.lpszClassName = COleControl::kWindowClassName;
    return RegisterClassA(&wc) != 0;
  }();
  return registered;
}

}  // namespace

LRESULT CALLBACK COleControl::ControlWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_NCCREATE && lParam != 0) {
    auto* cs = reinterpret_cast<CREATESTRUCTA*>(lParam);
    if (t_creating != nullptr && cs->lpCreateParams == t_creating) {
      SetWindowLongPtrA(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(t_creating));
      t_creating->m_hWnd = hwnd;
      t_creating = nullptr;
    }
  }
  auto* self = reinterpret_cast<COleControl*>(GetWindowLongPtrA(hwnd, GWLP_USERDATA));
  if (self == nullptr) return DefWindowProcA(hwnd, msg, wParam, lParam);

  const CurrentMessage outer = self->m_current;
  self->m_current = {msg, wParam, lParam};
  const LRESULT result = self->WindowProc(msg, wParam, lParam);
  self->m_current = outer;
  if (msg == WM_NCDESTROY) {
    SetWindowLongPtrA(hwnd, GWLP_USERDATA, 0);
    if (self->m_hWnd == hwnd) self->m_hWnd = nullptr;
  }
  return result;
}

LRESULT COleControl::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_CREATE:
      return OnCreate(reinterpret_cast<CREATESTRUCTA*>(lParam)) == -1 ? -1 : 0;
    case WM_SIZE:
      OnSize(static_cast<UINT>(wParam), LOWORD(static_cast<uintptr_t>(lParam)),
             HIWORD(static_cast<uintptr_t>(lParam)));
      return 0;
    case WM_TIMER:
      OnTimer(static_cast<UINT_PTR>(wParam));
      return 0;
    case WM_KEYDOWN:
      OnKeyDown(static_cast<UINT>(wParam), LOWORD(static_cast<uintptr_t>(lParam)),
                HIWORD(static_cast<uintptr_t>(lParam)));
      return 0;
    case WM_PAINT:
      OnPaint();
      return 0;
    case WM_DESTROY:
      OnDestroy();
      return 0;
    default:
      return DefWindowProcA(m_hWnd, message, wParam, lParam);
  }
}

LRESULT COleControl::Default() {
  if (m_hWnd == nullptr) return 0;
  return DefWindowProcA(m_hWnd, m_current.message, m_current.wParam, m_current.lParam);
}

int COleControl::OnCreate(CREATESTRUCTA*) {
  return 0;
}
void COleControl::OnSize(UINT, int, int) {
  Default();
}
void COleControl::OnTimer(UINT_PTR) {
  Default();
}
void COleControl::OnKeyDown(UINT, UINT, UINT) {
  Default();
}
void COleControl::OnDestroy() {
  Default();
}
void COleControl::OnPaint() {
  PAINTSTRUCT ps{};
  HDC hdc = BeginPaint(m_hWnd, &ps);
  RECT bounds{0, 0, 0, 0};
  ::GetClientRect(m_hWnd, &bounds);
  OnDraw(hdc, bounds, ps.rcPaint);
  EndPaint(m_hWnd, &ps);
}

// The default draws nothing: the window keeps whatever its surface holds.
void COleControl::OnDraw(HDC, const RECT&, const RECT&) {}

HRESULT COleControl::CreateControlWindow(HWND parent, const RECT& rect) {
  RegisterControlClass(&COleControl::ControlWndProc);
  t_creating = this;
  HWND hwnd = CreateWindowExA(0, kWindowClassName, "", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS,
                              rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top,
                              parent, nullptr, nullptr, this);
  t_creating = nullptr;
  if (hwnd == nullptr) {
    m_hWnd = nullptr;
    return E_FAIL;
  }
  m_hWnd = hwnd;
  m_rcPos = rect;
  return S_OK;
}

void COleControl::DestroyControlWindow() {
  if (m_hWnd == nullptr) return;
  HWND hwnd = m_hWnd;
  if (IsWindow(hwnd) && !DestroyWindow(hwnd)) {
    // Only the owner thread may destroy the window (a host broke the apartment rule and
    // released from another thread): cut it off from this object, which may be about to
    // go, and let its owner close it.
    SetWindowLongPtrA(hwnd, GWLP_USERDATA, 0);
    PostMessageA(hwnd, WM_CLOSE, 0, 0);
  }
  m_hWnd = nullptr;
}

void COleControl::GetClientRect(LPRECT rect) const {
  if (rect == nullptr) return;
  *rect = RECT{0, 0, 0, 0};
  if (m_hWnd != nullptr) ::GetClientRect(m_hWnd, rect);
}

UINT_PTR COleControl::SetTimer(UINT_PTR nIDEvent, UINT nElapse, TIMERPROC lpfnTimer) {
  return m_hWnd ? ::SetTimer(m_hWnd, nIDEvent, nElapse, lpfnTimer) : 0;
}

BOOL COleControl::KillTimer(UINT_PTR nIDEvent) {
  return m_hWnd ? ::KillTimer(m_hWnd, nIDEvent) : FALSE;
}

void COleControl::InvalidateControl(LPCRECT rect, BOOL bErase) {
  if (m_hWnd != nullptr) ::InvalidateRect(m_hWnd, rect, bErase);
}
