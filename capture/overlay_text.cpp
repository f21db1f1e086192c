#include "capture/overlay_text.h"

#include <cstring>

#include "platform/gdi/gdi.h"

namespace capture {

UINT OverlayTextAlign(int kind) {
  switch (kind) {
    case 1:
      return TA_CENTER | TA_BOTTOM;
    case 2:
      return TA_RIGHT | TA_BOTTOM;
    default:
      return TA_LEFT | TA_BOTTOM;
  }
}

void DrawOverlayText(HDC hdc, int x, int y, int kind, LPCSTR face, int fontHeight, COLORREF color,
                     LPCSTR text) {
  if (text == nullptr) return;
  const int oldMode = SetBkMode(hdc, TRANSPARENT);
  const UINT oldAlign = SetTextAlign(hdc, OverlayTextAlign(kind));
  const COLORREF oldColor = SetTextColor(hdc, color);

  HFONT font = CreateFontA(fontHeight, 0, 0, 0, FW_BOLD, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                           OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                           DEFAULT_PITCH | FF_DONTCARE, face);
  HGDIOBJ oldFont = font != nullptr ? SelectObject(hdc, font) : nullptr;
  TextOutA(hdc, x, y, text, static_cast<int>(std::strlen(text)));
  if (font != nullptr) {
    if (oldFont != nullptr && oldFont != HGDI_ERROR) SelectObject(hdc, oldFont);
    DeleteObject(font);
  }

  SetBkMode(hdc, oldMode);
  SetTextColor(hdc, oldColor);
  SetTextAlign(hdc, oldAlign);
}

}  // namespace capture
