/*
 * Lets a test act while a modal dialog blocks its caller. The constructor makes an invisible popup
 * window tied to the object, and Arm posts a private message to it. Once the dialog's own loop
 * dispatches that message, the window procedure looks for the dialog and calls the test's function
 * with it. The remaining functions help that function repaint windows and post clicks.
 */
#include "tests/module/modal_probe.h"

#include <string_view>

namespace module_test {

namespace {

constexpr UINT kProbeMessage = WM_USER + 77;
constexpr char kProbeClass[] = "VelmoraModalProbe";

}  // namespace

HWND FindDialogWindow() {
  HWND windows[64];
  const int n = GetChildWindows(nullptr, windows, 64);
  for (int i = 0; i < n; ++i) {
    char name[32] = {};
    GetClassNameA(windows[i], name, sizeof name);
    // "#32770" is the window class name Windows gives to dialogs.
    if (std::string_view(name) == "#32770") return windows[i];
  }
  return nullptr;
}

void PaintNow(HWND hwnd) {
  InvalidateRect(hwnd, nullptr, TRUE);
  UpdateWindow(hwnd);
  HWND children[64];
  const int n = GetChildWindows(hwnd, children, 64);
  for (int i = 0; i < n; ++i) PaintNow(children[i]);
}

void PostClick(HWND hwnd) {
  RECT rc{};
  GetClientRect(hwnd, &rc);
  const LPARAM at = MAKELPARAM(static_cast<WORD>(rc.right / 2), static_cast<WORD>(rc.bottom / 2));
  PostMessageA(hwnd, WM_LBUTTONDOWN, 1, at);
  PostMessageA(hwnd, WM_LBUTTONUP, 0, at);
}

ModalProbe::ModalProbe(std::function<void(HWND)> fn) : fn_(std::move(fn)) {
  static const bool registered = [] {
    WNDCLASSA wc{};
    wc.lpfnWndProc = &ModalProbe::Proc;
    wc.lpszClassName = kProbeClass;
    return RegisterClassA(&wc) != 0;
  }();
  (void)registered;
  hwnd_ =
      CreateWindowExA(0, kProbeClass, "", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
  // Set only after creation, so messages sent during CreateWindowExA find a null pointer in Proc
  // and take the default path.
  SetWindowLongPtrA(hwnd_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
}

ModalProbe::~ModalProbe() {
  if (IsWindow(hwnd_)) DestroyWindow(hwnd_);
}

void ModalProbe::Arm() {
  PostMessageA(hwnd_, kProbeMessage, 0, 0);
}

LRESULT CALLBACK ModalProbe::Proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  auto* self = reinterpret_cast<ModalProbe*>(GetWindowLongPtrA(hwnd, GWLP_USERDATA));
  if (msg != kProbeMessage || self == nullptr) return DefWindowProcA(hwnd, msg, wParam, lParam);
  HWND dialog = FindDialogWindow();
  if (dialog == nullptr) {
    // The dialog may not exist yet, so the message goes round again. The 100th failed look posts
    // nothing more, and ran() then stays false.
    if (++self->tries_ < 100) PostMessageA(hwnd, kProbeMessage, 0, 0);
    return 0;
  }
  self->ran_ = true;
  self->fn_(dialog);
  return 0;
}

}  // namespace module_test
