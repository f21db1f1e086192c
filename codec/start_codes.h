// Byte-aligned MPEG-4 visual start codes (ISO/IEC 14496-2 6.2.1): 00 00 01 and a code byte.
// The one scan that walks a frame's headers, for the decoder's header check, the recorder and
// the tests. Header only, so that a host program uses it without linking the codec library.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>

namespace codec {

inline constexpr uint8_t kVisualObjectSequenceCode = 0xB0;
inline constexpr uint8_t kUserDataCode = 0xB2;
inline constexpr uint8_t kVisualObjectCode = 0xB5;
inline constexpr uint8_t kVopCode = 0xB6;

// video_object_start_code: 00 to 1F.
constexpr bool IsVideoObjectCode(uint8_t code) {
  return code <= 0x1F;
}

// video_object_layer_start_code: 20 to 2F.
constexpr bool IsVolCode(uint8_t code) {
  return (code & 0xF0) == 0x20;
}

struct StartCode {
  size_t offset;  // of its first 00; the header's body begins at offset + 4
  uint8_t code;
};

// The first start code that begins at `from` or later; nullopt when there is none. The code
// byte belongs to its start code, so the next one is looked for from offset + 4.
inline std::optional<StartCode> NextStartCode(std::span<const uint8_t> bytes, size_t from = 0) {
  if (bytes.size() < 4 || from > bytes.size() - 4) return std::nullopt;
  const uint8_t* const data = bytes.data();
  const size_t lastOne = bytes.size() - 2;  // a 01 further on has no code byte behind it
  size_t i = from + 2;
  while (i <= lastOne) {
    // Only a 01 byte can end a prefix: jump from one to the next.
    const void* one = std::memchr(data + i, 1, lastOne + 1 - i);
    if (one == nullptr) return std::nullopt;
    i = static_cast<size_t>(static_cast<const uint8_t*>(one) - data);
    if (data[i - 1] == 0 && data[i - 2] == 0) return StartCode{i - 2, data[i + 1]};
    ++i;
  }
  return std::nullopt;
}

// Whether `frame` holds a video-object-layer header, the one that gives the picture size.
inline bool HoldsVolHeader(std::span<const uint8_t> frame) {
  for (auto sc = NextStartCode(frame); sc; sc = NextStartCode(frame, sc->offset + 4)) {
    if (IsVolCode(sc->code)) return true;
  }
  return false;
}

// Whether `frame` begins with stream headers: a visual-object-sequence, visual-object,
// video-object or video-object-layer start code at its first byte.
inline bool StartsWithStreamHeaders(std::span<const uint8_t> frame) {
  if (frame.size() < 4 || frame[0] != 0 || frame[1] != 0 || frame[2] != 1) return false;
  const uint8_t code = frame[3];
  return code == kVisualObjectSequenceCode || code == kVisualObjectCode ||
         IsVideoObjectCode(code) || IsVolCode(code);
}

}  // namespace codec
