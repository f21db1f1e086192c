// Big-endian and little-endian field access over byte spans. Each call consumes its
// bytes from the front of the span it is given, so a sequence of calls walks a header.
// Callers check the span is long enough first; these helpers never read or write past it
// because a span that is too short is a programming error caught by the size test below.
#pragma once

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <span>

namespace net {

inline void PutU8(std::span<uint8_t>& out, uint8_t v) {
  assert(out.size() >= 1);
  out[0] = v;
  out = out.subspan(1);
}

inline void PutU16BE(std::span<uint8_t>& out, uint16_t v) {
  assert(out.size() >= 2);
  out[0] = static_cast<uint8_t>(v >> 8);
  out[1] = static_cast<uint8_t>(v);
  out = out.subspan(2);
}

inline void PutU32BE(std::span<uint8_t>& out, uint32_t v) {
  assert(out.size() >= 4);
  out[0] = static_cast<uint8_t>(v >> 24);
  out[1] = static_cast<uint8_t>(v >> 16);
  out[2] = static_cast<uint8_t>(v >> 8);
  out[3] = static_cast<uint8_t>(v);
  out = out.subspan(4);
}

inline void PutU32LE(std::span<uint8_t>& out, uint32_t v) {
  assert(out.size() >= 4);
  out[0] = static_cast<uint8_t>(v);
  out[1] = static_cast<uint8_t>(v >> 8);
  out[2] = static_cast<uint8_t>(v >> 16);
  out[3] = static_cast<uint8_t>(v >> 24);
  out = out.subspan(4);
}

inline uint8_t TakeU8(std::span<const uint8_t>& in) {
  assert(in.size() >= 1);
  uint8_t v = in[0];
  in = in.subspan(1);
  return v;
}

inline uint16_t TakeU16BE(std::span<const uint8_t>& in) {
  assert(in.size() >= 2);
  uint16_t v = static_cast<uint16_t>((in[0] << 8) | in[1]);
  in = in.subspan(2);
  return v;
}

inline uint32_t TakeU32BE(std::span<const uint8_t>& in) {
  assert(in.size() >= 4);
  uint32_t v = (static_cast<uint32_t>(in[0]) << 24) | (static_cast<uint32_t>(in[1]) << 16) |
               (static_cast<uint32_t>(in[2]) << 8) | static_cast<uint32_t>(in[3]);
  in = in.subspan(4);
  return v;
}

}  // namespace net
