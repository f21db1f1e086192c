/*
 * Paints the idle screen; one blue serves as both fill and text background, so opaque text shows
 * no box around it.
 */
#include "display/idle_picture.h"

#include <cstring>

#include "platform/gdi/gdi.h"

namespace display {

void PaintIdlePicture(HDC hdc, const RECT& bounds) {
  SetBkColor(hdc, kIdleBackground);
  HBRUSH brush = CreateSolidBrush(kIdleBackground);
  FillRect(hdc, &bounds, brush);
  DeleteObject(brush);
  SetTextColor(hdc, kIdleText);
  TextOutA(hdc, 10, 10, kNoSignalText, static_cast<int>(std::strlen(kNoSignalText)));
}

}  // namespace display
