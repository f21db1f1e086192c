// Drawing of dialogs, statics and buttons.
#include "platform/afx/controls_paint.h"

#include "platform/afx/controls.h"
#include "platform/win/window.h"

namespace platform {

void PaintStatic(HWND hwnd, const ControlState*) {
  PAINTSTRUCT ps{};
  BeginPaint(hwnd, &ps);
  EndPaint(hwnd, &ps);
}

void PaintButton(HWND hwnd, const ControlState*) {
  PAINTSTRUCT ps{};
  BeginPaint(hwnd, &ps);
  EndPaint(hwnd, &ps);
}

HBRUSH DefaultControlColor(HDC, HWND, UINT, HBRUSH& faceBrush) {
  return faceBrush;
}

void PaintDialogFace(HWND dialog, HBRUSH&) {
  PAINTSTRUCT ps{};
  BeginPaint(dialog, &ps);
  EndPaint(dialog, &ps);
}

void ReleaseFaceBrush(HBRUSH& faceBrush) {
  faceBrush = nullptr;
}

}  // namespace platform
