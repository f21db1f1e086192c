// Drawing of the STATIC and BUTTON controls with GDI (internal).
#pragma once

#include "platform/win/types.h"

namespace platform {

// Per-window state of a STATIC or BUTTON, owned by the window (freed at WM_NCDESTROY).
struct ControlState {
  HFONT font = nullptr;  // the dialog's font, not owned
  bool pressed = false;  // BUTTON: mouse down inside, not yet released
};

void PaintStatic(HWND hwnd, const ControlState* state);
void PaintButton(HWND hwnd, const ControlState* state);

}  // namespace platform
