/*
 * Draws one line of text with GDI, either straight onto the caller's DC or through a temporary
 * memory DC to record a stamp that can be applied later. Both paths run inside WithOverlayText, so
 * they share the same font, colour and alignment setup.
 */
#include "capture/overlay_text.h"

#include <cstring>

#include "platform/gdi/gdi.h"

namespace capture {
namespace {

// Sets the DC up as the overlay draws (transparent background, the kind's alignment, the
// colour, a bold font of the face and height), runs draw(hdc), and restores it all.
template <class Draw>
void WithOverlayText(HDC hdc, int kind, LPCSTR face, int fontHeight, COLORREF color, Draw&& draw) {
  const int oldMode = SetBkMode(hdc, TRANSPARENT);
  const UINT oldAlign = SetTextAlign(hdc, OverlayTextAlign(kind));
  const COLORREF oldColor = SetTextColor(hdc, color);

  HFONT font = CreateFontA(fontHeight, 0, 0, 0, FW_BOLD, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                           OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                           DEFAULT_PITCH | FF_DONTCARE, face);
  // Without a font the text is still drawn, in whatever font the DC already holds.
  HGDIOBJ oldFont = font != nullptr ? SelectObject(hdc, font) : nullptr;
  draw(hdc);
  if (font != nullptr) {
    // The old font goes back first, because GDI does not delete a font properly while a DC has it
    // selected.
    if (oldFont != nullptr && oldFont != HGDI_ERROR) SelectObject(hdc, oldFont);
    DeleteObject(font);
  }

  SetBkMode(hdc, oldMode);
  SetTextColor(hdc, oldColor);
  SetTextAlign(hdc, oldAlign);
}

}  // namespace

// With TA_BOTTOM, y is the lower edge of the text. Kind 1 at x 160, y 30 centres it on column 160,
// ending at row 30.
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
  WithOverlayText(hdc, kind, face, fontHeight, color,
                  [&](HDC dc) { TextOutA(dc, x, y, text, static_cast<int>(std::strlen(text))); });
}

std::optional<platform::gdi::TextStamp> RecordOverlayText(int x, int y, int kind, LPCSTR face,
                                                          int fontHeight, COLORREF color,
                                                          LPCSTR text, int width, int height) {
  if (text == nullptr) return std::nullopt;
  HDC display = CreateDCA("DISPLAY", nullptr, nullptr, nullptr);
  // A null display DC is no obstacle: CreateCompatibleDC then makes one for the current screen, so
  // only the memory DC is tested.
  HDC memory = CreateCompatibleDC(display);
  std::optional<platform::gdi::TextStamp> stamp;
  if (memory != nullptr) {
    // The callback runs before WithOverlayText returns, so stamp is set, and the font released,
    // before the DC is deleted. With no memory DC, stamp stays empty.
    WithOverlayText(memory, kind, face, fontHeight, color, [&](HDC dc) {
      stamp = platform::gdi::RecordTextOut(dc, x, y, text, static_cast<int>(std::strlen(text)),
                                           width, height);
    });
    DeleteDC(memory);
  }
  if (display != nullptr) DeleteDC(display);
  return stamp;
}

}  // namespace capture
