// Burning the user's name into the bottom strip of a captured frame. The strip's rows
// go through a device-dependent bitmap of the display, the name is drawn into it, and the
// rows come back in the frame's own format and order; rows above the strip are not touched.
#pragma once

#include <cstdint>
#include <span>

namespace capture {

// Face of the name for a language: "楷体_GB2312" (GB2312 bytes) for 1, "Courier New" for
// 2, null for any other, which draws no text.
const char* NameFaceForLanguage(int nLanguage);

// Draws name (ANSI, zero-terminated, not empty) centred on the bottom edge of a bottom-up
// frame of width x height, 24-bit BGR or RGB555, in yellow bold of the strip's font height.
// For a language other than 1 or 2 the strip still makes the round trip through the display
// bitmap, without text. Nothing happens when frame is shorter than the strip or the picture
// has no strip.
void BurnInName(std::span<uint8_t> frame, int width, int height, bool bUseRGB16, int nLanguage,
                const char* name);

}  // namespace capture
