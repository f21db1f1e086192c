// Runs a test's steps from inside a modal loop (the full-screen view's): a hidden window's
// timer calls the step function every few milliseconds on the thread that made the script,
// which the modal loop dispatches like any other message, until the step says it is done.
#pragma once

#include <functional>

#include "platform/win/window.h"

namespace display::test {

class TimerScript {
 public:
  // step returns true when the script is done; it is not called again after that.
  explicit TimerScript(std::function<bool()> step, UINT periodMs = 5);
  ~TimerScript();
  TimerScript(const TimerScript&) = delete;
  TimerScript& operator=(const TimerScript&) = delete;

  bool done() const { return done_; }

 private:
  static LRESULT CALLBACK Proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
  std::function<bool()> step_;
  HWND hwnd_ = nullptr;
  bool done_ = false;
  bool running_ = false;
};

// The top-level window of a dialog built by the framework's dialog class, null when none.
HWND FindDialogWindow();

// Posts a key-down of a virtual key to a window, as the keyboard would.
void PostKey(HWND hwnd, UINT virtualKey);

}  // namespace display::test
