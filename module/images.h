// The module's pictures: icon group 1 (16 colours, 32 x 32 and 16 x 16, with masks) and
// the 16 x 15, 4-bit toolbox bitmap 1, in the layouts of icon and bitmap resources.
#pragma once

#include <cstdint>
#include <span>

namespace module {

inline constexpr uint16_t kIconLargeId = 1;  // RT_ICON ids of the group's images
inline constexpr uint16_t kIconSmallId = 2;

std::span<const uint8_t> IconGroup();      // GRPICONDIR with two entries
std::span<const uint8_t> IconLarge();      // 32 x 32: header, palette, colour bits, mask
std::span<const uint8_t> IconSmall();      // 16 x 16
std::span<const uint8_t> ToolboxBitmap();  // 16 x 15: header, palette, bits

}  // namespace module
