// What a control's window shows when no video is drawn: "No Signal" in white on blue.
// Painting never draws video; a repaint shows this until the next picture is drawn over it.
#pragma once

#include "platform/win/types.h"

namespace display {

inline constexpr COLORREF kIdleBackground = 0x00FF0000;  // blue
inline constexpr COLORREF kIdleText = 0x00FFFFFF;        // white
inline constexpr const char kNoSignalText[] = "No Signal";

// Fills bounds with blue and writes "No Signal" in white at (10, 10) of hdc, with the
// DC's background mode as it is (opaque on a fresh DC), so the text stands on blue.
void PaintIdlePicture(HDC hdc, const RECT& bounds);

}  // namespace display
