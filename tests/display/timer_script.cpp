/*
 * Runs a script's step from the timer of a hidden window, whose user data points back to the
 * script so that the static window procedure can reach it. The helpers find the dialog and post
 * keys to it from within such a step.
 */
#include "tests/display/timer_script.h"

#include <string_view>

namespace display::test {
namespace {

constexpr char kScriptClass[] = "VelmoraTimerScript";
constexpr UINT_PTR kScriptTimer = 1;

}  // namespace

TimerScript::TimerScript(std::function<bool()> step, UINT periodMs) : step_(std::move(step)) {
  // A static local, so the class is registered once however many scripts are made.
  static const bool registered = [] {
    WNDCLASSA wc{};
    wc.lpfnWndProc = &TimerScript::Proc;
    wc.lpszClassName = kScriptClass;
    return RegisterClassA(&wc) != 0;
  }();
  (void)registered;
  hwnd_ = CreateWindowExA(0, kScriptClass, "", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr,
                          nullptr);
  // Messages sent during creation come before this and find a null pointer, which Proc hands to
  // DefWindowProcA.
  SetWindowLongPtrA(hwnd_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  SetTimer(hwnd_, kScriptTimer, periodMs, nullptr);
}

TimerScript::~TimerScript() {
  if (IsWindow(hwnd_)) DestroyWindow(hwnd_);
}

LRESULT CALLBACK TimerScript::Proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  auto* self = reinterpret_cast<TimerScript*>(GetWindowLongPtrA(hwnd, GWLP_USERDATA));
  if (msg != WM_TIMER || self == nullptr) return DefWindowProcA(hwnd, msg, wParam, lParam);
  // A step that runs a modal loop of its own is not entered again from inside it.
  if (self->done_ || self->running_) return 0;
  self->running_ = true;
  const bool done = self->step_();
  self->running_ = false;
  if (done) {
    self->done_ = true;
    // KillTimer does not remove a WM_TIMER already queued; done_ makes Proc ignore it.
    KillTimer(hwnd, kScriptTimer);
  }
  return 0;
}

HWND FindDialogWindow() {
  for (HWND hwnd : platform::TopLevelWindows()) {
    char name[32] = {};
    GetClassNameA(hwnd, name, sizeof name);
    // "#32770" is the system's window class for dialogs.
    if (std::string_view(name) == "#32770") return hwnd;
  }
  return nullptr;
}

void PostKey(HWND hwnd, UINT virtualKey) {
  PostMessageA(hwnd, WM_KEYDOWN, virtualKey, 1);
  // Bits 30 and 31 say the key was down and is now released; the low 1 is the repeat count.
  PostMessageA(hwnd, WM_KEYUP, virtualKey, static_cast<LPARAM>(0xC0000001u));
}

}  // namespace display::test
