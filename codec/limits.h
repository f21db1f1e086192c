// Sizes of the codec adapter: the pictures it accepts, the space the encoder writes into
// and the zero bytes the decoder reads past a frame.
#pragma once

#include <cstddef>
#include <cstdint>

namespace codec {

// The decoder reads a few bytes past the end of every frame; this many zero bytes must
// follow it in the buffer handed to DecodeFrame.
inline constexpr size_t kDecoderReadAheadBytes = 16;

// Picture sizes the adapter accepts: positive and at most this in each direction.
inline constexpr int32_t kMaxPictureDimension = 4096;

constexpr bool IsAcceptedPictureSize(int32_t width, int32_t height) {
  return width > 0 && height > 0 && width <= kMaxPictureDimension && height <= kMaxPictureDimension;
}

// Bytes of one 24-bit picture; 0 for a size the adapter refuses.
constexpr size_t PictureBytes24(int32_t width, int32_t height) {
  if (!IsAcceptedPictureSize(width, height)) return 0;
  return static_cast<size_t>(width) * static_cast<size_t>(height) * 3;
}

// Space the encoder may write into: the library takes no output bound, so the space is sized
// for the worst case, twice the raw 24-bit picture (noise at the finest quantiser measured
// under 2 bytes per pixel).
constexpr size_t EncoderOutputCapacity(int32_t width, int32_t height) {
  return 2 * PictureBytes24(width, height);
}

}  // namespace codec
