// Dialog font and base units.
#include "platform/afx/dialog_font.h"

#include <algorithm>

namespace platform {

namespace {
// Pixel height of a font of the given point size on a 96-dpi screen.
int PointsToPixels(int points) {
  return (points * 96 + 36) / 72;
}
}  // namespace

DialogFont CreateDialogFont(const char* face, int pointSize) {
  (void)face;
  DialogFont result;
  const int height = PointsToPixels(std::clamp(pointSize, 1, 200));
  // Latin faces average close to 7/16 of their height per letter.
  result.baseUnits.cx = std::max(1, (height * 7 + 8) / 16);
  result.baseUnits.cy = std::max(1, height + height / 8);
  return result;
}

void DeleteDialogFont(DialogFont& font) {
  font.font = nullptr;
}

COLORREF DialogFaceColor() {
  return RGB(0xF0, 0xF0, 0xF0);
}

}  // namespace platform
