// Burning the user's name into the bottom strip of a captured frame. The strip's rows
// make the round trip through 32-bit pixels that a display bitmap makes, the name is
// blended in there, and the rows come back in the frame's own format and order; rows above
// the strip are not touched.
//
// The name is laid out and rendered once for a name, face, size and picture width (a stamp
// of the blends text output makes, giving the same pixels) and kept until one of those
// changes: the name changes rarely and is burnt into every frame. After that a frame costs
// the strip's conversions and the name's blends, and allocates nothing.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "platform/gdi/text_stamp.h"

namespace capture {

// Face of the name for a language: "楷体_GB2312" (GB2312 bytes) for 1, "Courier New" for
// 2, null for any other, which draws no text.
const char* NameFaceForLanguage(int nLanguage);

// One thread's name overlay, keeping its stamp and strip rows from frame to frame.
class NameOverlay {
 public:
  // Draws name (ANSI, zero-terminated, not empty) centred on the bottom edge of a bottom-up
  // frame of width x height, 24-bit BGR or RGB555, in yellow bold of the strip's font height.
  // For a language other than 1 or 2 the strip still makes the round trip, without text.
  // Nothing happens when frame is shorter than the strip or the picture has no strip.
  void Burn(std::span<uint8_t> frame, int width, int height, bool bUseRGB16, int nLanguage,
            const char* name);

 private:
  // The stamp for this name, face and strip, made when one of them changed.
  const platform::gdi::TextStamp* StampFor(int width, int strip, int nLanguage, const char* name);

  struct Key {
    std::array<char, 256> name{};
    int nLanguage = 0;
    int width = 0;
    int strip = 0;
  };
  std::optional<Key> key_;
  std::optional<platform::gdi::TextStamp> stamp_;
  std::vector<uint32_t> rows_;  // the strip as 32-bit pixels, top-down
};

// The calling thread's overlay (the capture thread's, while sending): NameOverlay::Burn.
void BurnInName(std::span<uint8_t> frame, int width, int height, bool bUseRGB16, int nLanguage,
                const char* name);

}  // namespace capture
