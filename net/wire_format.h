// The one datagram format of the system: a 12-byte RTP-shaped header, an optional 16-byte
// block with the sender's user name, then up to 800 bytes of one encoded frame.
//
//   0                   1                   2                   3
//   0 1 2 3 4 5 6 7 8 9 0 1 2 3 4 5 6 7 8 9 0 1 2 3 4 5 6 7 8 9 0 1
//  +-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+
//  |V=2|P|X|  CC   |M|     PT      |   sequence number (frames)    |
//  +-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+
//  |                           timestamp                           |
//  +-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+
//  |  length word: frame length (BE), or source id (LE) in a       |
//  |  KeepAlivePacket                                              |
//  +-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+
//  |  name block, 16 bytes, present when CC = 4                    |
//  +-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+
//  |  payload: 1..800 bytes of the encoded frame (none in a        |
//  |  KeepAlivePacket)                                             |
//  +-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+
#pragma once

#include <cstddef>
#include <cstdint>

namespace net {

inline constexpr size_t kHeaderSize = 12;
inline constexpr size_t kNameBlockSize = 16;
inline constexpr uint8_t kNameBlockCsrcCount = 4;
inline constexpr size_t kPayloadLimit = 800;
// Receive datagram buffer and reassembly buffer have this size; the send packet buffer is
// never smaller.
inline constexpr size_t kBufferSize = 300000;
// Count of assembled bytes at which a receiver gives up a frame that never completes.
inline constexpr uint32_t kReassemblyCeiling = kBufferSize - 2048;
// The largest frame a receiver can reassemble from datagrams of kPayloadLimit bytes: a
// datagram is still taken while fewer than kReassemblyCeiling bytes are assembled, so the
// frame may end with the datagram that crosses the ceiling (the 373rd), and never later.
inline constexpr size_t kMaxReassemblableFrameBytes =
    (kReassemblyCeiling + kPayloadLimit - 1) / kPayloadLimit * kPayloadLimit;
static_assert(kMaxReassemblableFrameBytes == 298400);
inline constexpr size_t kSmallestDatagram = kHeaderSize + 1;
inline constexpr size_t kLargestDatagram = kHeaderSize + kNameBlockSize + kPayloadLimit;

inline constexpr uint8_t kVersionByte = 0x80;  // version 2, no padding, no extension, CC 0
inline constexpr uint8_t kPayloadType = 33;
inline constexpr uint8_t kMarkerBit = 0x80;

}  // namespace net
