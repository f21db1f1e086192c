// Text laid out and rendered once, stamped many times: the blends TextOutA makes for one
// line of text, recorded for a surface of a given size, so that a caller drawing the same
// text onto changing pictures (the sender's name strip) neither lays it out nor renders it
// again, and allocates nothing per picture. Stamping gives the very pixels TextOutA gives.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "platform/win/types.h"
#include "platform/win/window.h"

namespace platform::gdi {

// One blend of the text colour into pixel (x, y) of the surface, at this coverage.
struct TextStampOp {
  int32_t x = 0;
  int32_t y = 0;
  uint8_t coverage = 0;
};

struct TextStamp {
  std::vector<TextStampOp> ops;  // in TextOutA's order; a pixel may be blended more than once
  uint32_t color = 0;            // XRGB
};

// What TextOutA(hdc, x, y, text, length) would draw with hdc's font, alignment and text
// colour on a surface of width x height, clipped alike. Nothing for a DC that is not one,
// bad text, or an opaque background mode (a stamp holds the text only).
std::optional<TextStamp> RecordTextOut(HDC hdc, int x, int y, LPCSTR text, int length, int width,
                                       int height);

// Blends the stamp into view as TextOutA would have; ops outside the view are skipped.
void ApplyTextStamp(const TextStamp& stamp, const SurfaceView& view);

}  // namespace platform::gdi
