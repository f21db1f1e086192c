// One line of bold text drawn into a device context, as the name overlay of sent frames
// draws it: transparent background, the given colour, aligned on its bottom edge.
#pragma once

#include <optional>

#include "platform/gdi/text_stamp.h"
#include "platform/win/types.h"

namespace capture {

// The alignment kinds: 0 left, 1 centred, 2 right, each with the text's bottom on the
// reference point; any other kind counts as 0.
UINT OverlayTextAlign(int kind);

// Draws text (ANSI bytes, zero-terminated) at (x, y) in face at fontHeight with weight
// 700, and leaves the DC's background mode, text colour, alignment and font as it found
// them. A null text draws nothing.
void DrawOverlayText(HDC hdc, int x, int y, int kind, LPCSTR face, int fontHeight, COLORREF color,
                     LPCSTR text);

// What DrawOverlayText would draw with the same arguments into a surface of width x height,
// as a stamp to blend onto many pictures; nothing for a null text.
std::optional<platform::gdi::TextStamp> RecordOverlayText(int x, int y, int kind, LPCSTR face,
                                                          int fontHeight, COLORREF color,
                                                          LPCSTR text, int width, int height);

}  // namespace capture
