// STATIC and BUTTON window procedures: state, input and notifications. Drawing is in
// controls_paint.cpp.
#include "platform/afx/controls.h"

#include <mutex>
#include <string_view>

#include "platform/afx/controls_paint.h"
#include "platform/afx/dialog.h"
#include "platform/win/window.h"

namespace platform {

namespace {

// Runs the input side of dialog labels and push buttons and reports clicks to their parent. Each
// window gets a heap-allocated ControlState at WM_NCCREATE, kept in its user data until
// WM_NCDESTROY. Both window procedures offer a message to HandleCommon first and treat what is
// left by their own rules, with DefWindowProcA as the last resort. Input changes the state and
// invalidates the window, and the later WM_PAINT draws from that state. Clicks leave through
// Notify as a synchronous WM_COMMAND.
constexpr char kStaticClass[] = "STATIC";
constexpr char kButtonClass[] = "BUTTON";

// Folds just the ASCII letters, so the answer does not depend on the locale: "Button" matches
// "BUTTON". A null name matches nothing.
bool EqualsNoCase(const char* a, std::string_view b) {
  if (a == nullptr) return false;
  std::string_view s(a);
  if (s.size() != b.size()) return false;
  for (size_t i = 0; i < s.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(s[i]) != lower(b[i])) return false;
  }
  return true;
}

// Null before WM_NCCREATE and after WM_NCDESTROY, so callers test the pointer before they use it.
ControlState* StateOf(HWND hwnd) {
  return reinterpret_cast<ControlState*>(GetWindowLongPtrA(hwnd, GWLP_USERDATA));
}

// Common messages of both classes; true when handled.
bool HandleCommon(HWND hwnd, UINT msg, WPARAM wParam, LRESULT& result) {
  ControlState* state = StateOf(hwnd);
  switch (msg) {
    case WM_NCCREATE:
      SetWindowLongPtrA(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(new ControlState));
      result = TRUE;
      return true;
    case WM_NCDESTROY:
      delete state;
      SetWindowLongPtrA(hwnd, GWLP_USERDATA, 0);
      result = 0;
      return true;
    case WM_SETFONT:
      if (state != nullptr) state->font = reinterpret_cast<HFONT>(wParam);
      result = 0;
      return true;
    case WM_GETFONT:
      result = state != nullptr ? reinterpret_cast<LRESULT>(state->font) : 0;
      return true;
    case WM_ERASEBKGND:
      result = 1;  // painted whole in WM_PAINT
      return true;
    default:
      return false;
  }
}

// SendMessageA returns after the parent has handled the click, so the parent's handler runs inside
// the control's own window procedure.
void Notify(HWND hwnd, WORD code) {
  HWND parent = GetParent(hwnd);
  if (parent == nullptr) return;
  const int id = GetDlgCtrlID(hwnd);
  SendMessageA(parent, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(id), code),
               reinterpret_cast<LPARAM>(hwnd));
}

// The coordinates are signed 16-bit values: 0xFFFB must read as -5, left of the control, not as
// 65531. Right and bottom are exclusive, so in a client area 80 wide x = 79 is inside and x = 80
// is not.
bool PointInClient(HWND hwnd, LPARAM lParam) {
  RECT rc{};
  GetClientRect(hwnd, &rc);
  const int x = static_cast<int16_t>(LOWORD(static_cast<uintptr_t>(lParam)));
  const int y = static_cast<int16_t>(HIWORD(static_cast<uintptr_t>(lParam)));
  return x >= rc.left && x < rc.right && y >= rc.top && y < rc.bottom;
}

LRESULT StaticProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  LRESULT result = 0;
  if (HandleCommon(hwnd, msg, wParam, result)) return result;
  switch (msg) {
    case WM_PAINT:
      PaintStatic(hwnd, StateOf(hwnd));
      return 0;
    case WM_SETTEXT: {
      // DefWindowProcA stores the new text, so it has to run before the repaint that reads it
      // back.
      const LRESULT r = DefWindowProcA(hwnd, msg, wParam, lParam);
      InvalidateRect(hwnd, nullptr, TRUE);
      return r;
    }
    case WM_GETDLGCODE:
      return DLGC_STATIC;
    case WM_LBUTTONUP:
      // SS_NOTIFY statics tell their parent of clicks.
      if ((GetWindowLongPtrA(hwnd, GWL_STYLE) & SS_NOTIFY) != 0) Notify(hwnd, BN_CLICKED);
      return 0;
    default:
      return DefWindowProcA(hwnd, msg, wParam, lParam);
  }
}

LRESULT ButtonProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  LRESULT result = 0;
  if (HandleCommon(hwnd, msg, wParam, result)) return result;
  ControlState* state = StateOf(hwnd);
  switch (msg) {
    case WM_PAINT:
      PaintButton(hwnd, state);
      return 0;
    case WM_SETTEXT: {
      const LRESULT r = DefWindowProcA(hwnd, msg, wParam, lParam);
      InvalidateRect(hwnd, nullptr, TRUE);
      return r;
    }
    case WM_GETDLGCODE:
      return DLGC_BUTTON | ((GetWindowLongPtrA(hwnd, GWL_STYLE) & BS_TYPEMASK) == BS_DEFPUSHBUTTON
                                ? DLGC_DEFPUSHBUTTON
                                : DLGC_UNDEFPUSHBUTTON);
    case BM_SETSTYLE: {
      const LONG_PTR style = GetWindowLongPtrA(hwnd, GWL_STYLE);
      // Replaces the type bits alone and keeps the other style bits, such as WS_DISABLED or
      // WS_TABSTOP. WM_GETDLGCODE and PaintButton read the same bits, so both follow the change.
      SetWindowLongPtrA(hwnd, GWL_STYLE,
                        (style & ~static_cast<LONG_PTR>(BS_TYPEMASK)) |
                            static_cast<LONG_PTR>(wParam & BS_TYPEMASK));
      if (lParam != 0) InvalidateRect(hwnd, nullptr, TRUE);
      return 0;
    }
    case WM_LBUTTONDOWN:
      if (state != nullptr) {
        state->pressed = true;
        InvalidateRect(hwnd, nullptr, TRUE);
      }
      SetFocus(hwnd);
      return 0;
    case WM_LBUTTONUP: {
      // Copied first because the flag is cleared before the parent is told. A release without an
      // earlier press on this button is no click.
      const bool wasPressed = state != nullptr && state->pressed;
      if (state != nullptr) {
        state->pressed = false;
        InvalidateRect(hwnd, nullptr, TRUE);
      }
      // The parent may destroy the button while handling the click: touch nothing after.
      if (wasPressed && PointInClient(hwnd, lParam)) Notify(hwnd, BN_CLICKED);
      return 0;
    }
    case WM_KEYUP:
      if (wParam == VK_SPACE) Notify(hwnd, BN_CLICKED);
      return 0;
    case BM_CLICK:
      // A message sent by code reaches a disabled window too, unlike mouse input, so the style is
      // tested here.
      if ((GetWindowLongPtrA(hwnd, GWL_STYLE) & WS_DISABLED) == 0) Notify(hwnd, BN_CLICKED);
      return 0;
    default:
      return DefWindowProcA(hwnd, msg, wParam, lParam);
  }
}

}  // namespace

void RegisterDialogControlClasses() {
  static std::once_flag once;
  std::call_once(once, [] {
    WNDCLASSA wc{};
    wc.lpfnWndProc = StaticProc;
    wc.lpszClassName = kStaticClass;
    RegisterClassA(&wc);
    // The second registration reuses the zeroed structure and changes just the procedure and the
    // name.
    wc.lpfnWndProc = ButtonProc;
    wc.lpszClassName = kButtonClass;
    RegisterClassA(&wc);
  });
}

bool IsButtonClass(const char* className) {
  return EqualsNoCase(className, kButtonClass);
}
bool IsStaticClass(const char* className) {
  return EqualsNoCase(className, kStaticClass);
}

}  // namespace platform
