// Writing the header of a VideoPacket (before and after encoding) and a KeepAlivePacket.
// Everything is written into buffers the caller owns; nothing is allocated.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace net {

// The sender's frame values as they stand when a datagram is built.
struct FrameValues {
  uint16_t usSequence = 0;
  uint32_t dwTimestamp = 0;
  uint32_t dwSourceId = 0;
};

// The bytes of a user name up to its terminating zero, if the view holds one; so a whole
// 256-byte text field may be passed as it is.
std::string_view NameBytes(std::string_view userName);

// Bytes of header and name block for this user name: 12, or 28 when the name is not empty.
size_t HeaderLength(std::string_view userName);

// Writes the VideoPacketHeader of a frame about to be encoded, with the source id as a
// placeholder in the length word, followed by the name block when the name is not empty.
// Returns the name-block length (0 or 16), or nullopt when out is shorter than
// HeaderLength(userName); nothing is written then.
[[nodiscard]] std::optional<size_t> WriteVideoPacketHeader(std::span<uint8_t> out,
                                                           const FrameValues& values,
                                                           std::string_view userName);

// After a successful encoding: the marker for a key frame and the frame's length, both
// written once before the first datagram goes out. False when header is under 12 bytes.
[[nodiscard]] bool CompleteVideoPacketHeader(std::span<uint8_t> header, bool keyFrame,
                                             uint32_t encodedLength);

// Writes a KeepAlivePacket: marker set, the source id in the length word least
// significant byte first (the byte order of the x86 hosts the format was made on), and the
// name block when the name is not empty. Returns its length (12 or 28), or nullopt when
// out is too short; nothing is written then.
[[nodiscard]] std::optional<size_t> WriteKeepAlivePacket(std::span<uint8_t> out,
                                                         const FrameValues& values,
                                                         std::string_view userName);

}  // namespace net
