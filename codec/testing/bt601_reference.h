// What a planar 4:2:0 picture is in 24-bit BGR by the book: BT.601 studio range, each pixel
// from its own luma and the chroma samples of its 2 x 2 block, in floating point, rounded
// and clamped. The reference that the decoder's conversion is measured against.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace codec::testing {

// The planes are packed: luma width x height, then U and V of (width + 1) / 2 x
// (height + 1) / 2 each, rows top-down (as ffmpeg's yuv420p and the decoder write them).
// Returns the picture with rows bottom-up; empty when the planes are too short.
std::vector<uint8_t> Bt601BottomUpBgr(std::span<const uint8_t> planes, int32_t width,
                                      int32_t height);

// The other way: the packed planes of a 24-bit bottom-up BGR picture by the same book, each
// chroma sample the mean of its 2 x 2 block. Empty when the picture is too short.
std::vector<uint8_t> Bt601Planes(std::span<const uint8_t> bottomUpBgr, int32_t width,
                                 int32_t height);

// Bytes of such planes.
size_t PlanarBytes420(int32_t width, int32_t height);

}  // namespace codec::testing
