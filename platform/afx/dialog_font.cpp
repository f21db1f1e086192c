// Dialog font and base units from the font's own metrics.
#include "platform/afx/dialog_font.h"

#include <algorithm>
#include <cstring>

#include "platform/gdi/gdi.h"

namespace platform {

namespace {

// Pixel height of a font of the given point size on a 96-dpi screen.
int PointsToPixels(int points) {
  return (points * 96 + 36) / 72;
}

constexpr char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";

}  // namespace

DialogFont CreateDialogFont(const char* face, int pointSize) {
  DialogFont result;
  const int pixels = PointsToPixels(std::clamp(pointSize, 1, 200));
  result.font = CreateFontA(-pixels, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET,
                            OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                            DEFAULT_PITCH | FF_DONTCARE, face != nullptr ? face : "");
  SIZE extent{};
  bool measured = false;
  if (result.font != nullptr) {
    HDC dc = CreateCompatibleDC(nullptr);
    if (dc != nullptr) {
      HGDIOBJ old = SelectObject(dc, result.font);
      measured = GetTextExtentPoint32A(dc, kLetters, static_cast<int>(std::strlen(kLetters)),
                                       &extent) != FALSE &&
                 extent.cx > 0 && extent.cy > 0;
      SelectObject(dc, old);
      DeleteDC(dc);
    }
  }
  if (measured) {
    // The mean letter width, rounded, and the line height.
    result.baseUnits.cx = std::max<LONG>(1, (extent.cx / 26 + 1) / 2);
    result.baseUnits.cy = extent.cy;
  } else {
    // Without a face, Latin faces average close to 7/16 of their height per letter.
    result.baseUnits.cx = std::max(1, (pixels * 7 + 8) / 16);
    result.baseUnits.cy = std::max(1, pixels + pixels / 8);
  }
  return result;
}

void DeleteDialogFont(DialogFont& font) {
  if (font.font != nullptr) DeleteObject(font.font);
  font.font = nullptr;
}

COLORREF DialogFaceColor() {
  return RGB(0xF0, 0xF0, 0xF0);
}

}  // namespace platform
