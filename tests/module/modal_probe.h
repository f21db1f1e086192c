// Runs test code from inside a modal dialog's nested message loop: a hidden probe window
// gets a posted message that the loop dispatches, finds the running dialog and hands it
// to the test's function (which usually looks at it, then posts what ends it).
#pragma once

#include <functional>

#include "platform/win/window.h"

namespace module_test {

class ModalProbe {
 public:
  explicit ModalProbe(std::function<void(HWND dialog)> fn);
  ~ModalProbe();
  ModalProbe(const ModalProbe&) = delete;
  ModalProbe& operator=(const ModalProbe&) = delete;

  // Posts the probe message; call before entering the modal loop.
  void Arm();
  bool ran() const { return ran_; }

 private:
  static LRESULT CALLBACK Proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
  std::function<void(HWND)> fn_;
  HWND hwnd_ = nullptr;
  bool ran_ = false;
  int tries_ = 0;
};

// The top-level dialog window built by CDialog, null when none.
HWND FindDialogWindow();
// Sends WM_PAINT now to a window and all its children.
void PaintNow(HWND hwnd);
// Posts a left click at the middle of a window.
void PostClick(HWND hwnd);

}  // namespace module_test
