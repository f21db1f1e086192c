// What the bridge needs to know of an MPEG-4 visual frame to carry it between the two worlds:
// the stream headers in front of its first picture (the SDP's config=), the profile and
// level they announce, and whether the picture is intra coded.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace bridge {

// Whether the frame begins with a start code prefix (00 00 01): it was not cut at its front.
bool StartsWithStartCode(std::span<const uint8_t> frame);

// The bytes in front of the frame's first VOP start code (00 00 01 B6) when the frame starts
// with stream headers (VOS, VO or VOL); empty otherwise.
std::span<const uint8_t> StreamHeaders(std::span<const uint8_t> frame);

// The profile_and_level_indication of a visual-object-sequence header in headers; nullopt
// when there is none.
std::optional<uint8_t> ProfileLevel(std::span<const uint8_t> headers);

// The vop_coding_type of the frame's first VOP: 0 intra, 1 predicted, 2 bidirectional,
// 3 sprite; nullopt when the frame holds no complete VOP header byte.
std::optional<int> VopCodingType(std::span<const uint8_t> frame);

// The pictures of a frame, one by one, each with the headers in front of it: a standard
// sender may pack several VOPs into one RTP frame, and a receiving control takes one a
// frame. A piece ends where the next picture's headers or VOP begin; bytes in front of the
// first start code (a frame cut at its front) are a piece of their own. Views into frame.
std::vector<std::span<const uint8_t>> Pictures(std::span<const uint8_t> frame);

// Lower-case hex, as the SDP writes config=.
std::string Hex(std::span<const uint8_t> bytes);

// Hex text into bytes; nullopt for an odd length or a character that is no hex digit.
std::optional<std::basic_string<uint8_t>> FromHex(std::string_view text);

}  // namespace bridge
