/*
 * Reads MPEG-4 visual frames by walking their start codes, without decoding any picture data. The
 * lookups share Find, which answers with the size of the input when a code is absent, so each
 * caller turns that into its own empty result. The spans returned are views into the caller's
 * bytes and last only as long as those do. Hex and FromHex convert header bytes to and from text.
 */
#include "bridge/mpeg4_frames.h"

#include "codec/start_codes.h"

namespace bridge {
namespace {

// Offset of the first start code 00 00 01 `code`; the size when there is none.
size_t Find(std::span<const uint8_t> bytes, uint8_t code) {
  for (auto sc = codec::NextStartCode(bytes); sc;
       sc = codec::NextStartCode(bytes, sc->offset + 4)) {
    if (sc->code == code) return sc->offset;
  }
  return bytes.size();
}

}  // namespace

bool StartsWithStartCode(std::span<const uint8_t> frame) {
  return frame.size() >= 4 && frame[0] == 0 && frame[1] == 0 && frame[2] == 1;
}

std::span<const uint8_t> StreamHeaders(std::span<const uint8_t> frame) {
  if (!codec::StartsWithStreamHeaders(frame)) return {};
  // With headers but no VOP, Find returns the size and the whole frame counts as headers.
  return frame.first(Find(frame, codec::kVopCode));
}

std::optional<uint8_t> ProfileLevel(std::span<const uint8_t> headers) {
  const size_t at = Find(headers, codec::kVisualObjectSequenceCode);
  // Covers both a missing start code and one that is cut off right behind its code byte.
  if (at + 4 >= headers.size()) return std::nullopt;
  return headers[at + 4];
}

std::optional<int> VopCodingType(std::span<const uint8_t> frame) {
  const size_t at = Find(frame, codec::kVopCode);
  if (at + 4 >= frame.size()) return std::nullopt;
  // The type is the top two bits of the byte behind the start code: 0x50 >> 6 is 1, predicted.
  return frame[at + 4] >> 6;
}

std::vector<std::span<const uint8_t>> Pictures(std::span<const uint8_t> frame) {
  std::vector<std::span<const uint8_t>> pieces;
  size_t pieceStart = 0;
  // Whether the piece so far holds a picture's data, and where the start codes behind it
  // begin (the next piece's headers).
  bool holdsPicture = !StartsWithStartCode(frame);
  size_t behind = frame.size();
  for (auto sc = codec::NextStartCode(frame); sc;
       sc = codec::NextStartCode(frame, sc->offset + 4)) {
    // Only the first start code behind a picture sets the cut, so all headers up to the next VOP
    // go with that VOP. In 200 bytes with a VOL at 0, VOPs at 20 and 108 and another header at
    // 100, the pieces are 0 to 100 and 100 to 200.
    if (holdsPicture && behind == frame.size()) behind = sc->offset;
    if (sc->code != codec::kVopCode) continue;
    if (holdsPicture) {
      pieces.push_back(frame.subspan(pieceStart, behind - pieceStart));
      pieceStart = behind;
    }
    holdsPicture = true;
    behind = frame.size();
  }
  // The last piece runs to the end, including headers that no VOP follows. An empty frame gives no
  // pieces.
  if (pieceStart < frame.size()) pieces.push_back(frame.subspan(pieceStart));
  return pieces;
}

std::string Hex(std::span<const uint8_t> bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (uint8_t b : bytes) {
    out.push_back(kDigits[b >> 4]);
    out.push_back(kDigits[b & 15]);
  }
  return out;
}

// Takes either case, so "b6" and "B6" both give 11 * 16 + 6 = 182. Empty text gives an empty
// string, not nullopt.
std::optional<std::basic_string<uint8_t>> FromHex(std::string_view text) {
  if (text.size() % 2 != 0) return std::nullopt;
  const auto digit = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::basic_string<uint8_t> out;
  for (size_t i = 0; i < text.size(); i += 2) {
    const int hi = digit(text[i]), lo = digit(text[i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out.push_back(static_cast<uint8_t>(hi * 16 + lo));
  }
  return out;
}

}  // namespace bridge
