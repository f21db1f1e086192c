// The dialog font and the base units derived from its metrics (internal to the dialog
// class and its controls).
#pragma once

#include "platform/win/types.h"

namespace platform {

struct DialogFont {
  HFONT font = nullptr;  // owned by the caller: DeleteDialogFont releases it
  SIZE baseUnits{};      // pixels per 4 horizontal and per 8 vertical dialog units
};

// The font of a template (face and point size at 96 dots per inch) and its base units:
// the mean width of the 52 Latin letters and the line height. A face that does not
// resolve still gives usable base units from the point size.
DialogFont CreateDialogFont(const char* face, int pointSize);
void DeleteDialogFont(DialogFont& font);

// The face colour of dialogs and push buttons.
COLORREF DialogFaceColor();

}  // namespace platform
