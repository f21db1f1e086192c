// The datagrams that only this system's peers understand: parity that lets a receiver rebuild
// a lost datagram of a frame, and a receiver's request for a key frame. Both carry the
// header's extension bit, so a peer that validates by the datagram format's rules drops them
// with no change to any state; the header extension that the bit announces is laid out as
// RTP's (RFC 3550, 5.3.1), so capture tools still read the header.
//
//   0                   1                   2                   3
//   0 1 2 3 4 5 6 7 8 9 0 1 2 3 4 5 6 7 8 9 0 1 2 3 4 5 6 7 8 9 0 1
//  +-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+
//  |V=2|0|1|  CC   |M|   PT=33     |   sequence number             |
//  |                           timestamp                           |
//  |                           length word                         |
//  |  name block, 16 bytes, when CC = 4                            |
//  +-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+
//  |   profile 0x564D ("VM")       |   length in 32-bit words      |
//  +-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+
//  |  kind         | ... the kind's body, to the extension's end   |
//  +-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+
//
// Parity (kind 1): the header, marker and length word are those of the frame it repairs.
//   groups G (8 bits), group g (8 bits), pieces n (16 bits), frame check (32 bits, CRC-32 of
//   the whole frame), then for each piece i of the group (i = g, g + G, ... below n) its
//   length (16 bits) and CRC-32 (32 bits), zero bytes to the extension's end. The payload is
//   the XOR of the group's pieces, each padded with zeros to the longest of them.
// Key-frame request (kind 2): marker 1, the sequence number of the frame the receiver was
//   on when it lost the stream, timestamp and length word 0; body: 8 zero bits, the
//   request's number (16 bits). No payload: 20 bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "net/wire_format.h"

namespace net {

inline constexpr uint8_t kExtensionBit = 0x10;
inline constexpr uint16_t kExtensionProfile = 0x564D;  // "VM"
inline constexpr uint8_t kKindParity = 1;
inline constexpr uint8_t kKindKeyFrameRequest = 2;

// A frame has at most this many parity datagrams, and a group at most this many pieces, so
// that a parity datagram stays within one Ethernet frame.
inline constexpr size_t kMaxParityGroups = 64;
inline constexpr size_t kMaxGroupPieces = 48;
// The most pieces a frame of the buffer size has.
inline constexpr size_t kMaxFramePieces = (kBufferSize + kPayloadLimit - 1) / kPayloadLimit;

inline constexpr size_t kExtensionHeaderSize = 4;
inline constexpr size_t kParityFixedBody = 12;  // kind, G, g, reserved, n, 2 spare, check
inline constexpr size_t kParityEntrySize = 6;
inline constexpr size_t kMaxParityDatagram = kHeaderSize + kNameBlockSize + kExtensionHeaderSize +
                                             kParityFixedBody + kMaxGroupPieces * kParityEntrySize +
                                             kPayloadLimit;
inline constexpr size_t kKeyFrameRequestSize = kHeaderSize + kExtensionHeaderSize + 4;

// Parity datagrams for a frame of `pieces` datagrams at `overheadPercent` (0: none): about
// that share of the pieces, at least one, at most one per piece, never fewer than keep
// groups within kMaxGroupPieces, never more than kMaxParityGroups.
size_t ParityGroupCount(size_t pieces, int overheadPercent);

// Pieces of group g of a frame cut into n pieces among G groups: g, g + G, ... below n.
constexpr size_t GroupPieceCount(size_t n, size_t groups, size_t g) {
  return g < n ? (n - g + groups - 1) / groups : 0;
}

struct PieceEntry {
  uint16_t length = 0;
  uint32_t check = 0;  // CRC-32
};

// A parity datagram as read; views into the caller's buffer, valid as long as it.
struct ParityView {
  uint16_t sequence = 0;
  uint32_t timestamp = 0;
  uint32_t lengthWord = 0;  // the frame's length
  bool marker = false;
  uint8_t groups = 0;
  uint8_t group = 0;
  uint16_t pieces = 0;
  uint32_t frameCheck = 0;
  std::span<const uint8_t> entries;  // kParityEntrySize bytes each, GroupPieceCount of them
  std::span<const uint8_t> payload;  // the XOR of the group's pieces

  size_t EntryCount() const { return entries.size() / kParityEntrySize; }
  PieceEntry Entry(size_t k) const;
  // The index of the group's k-th piece in the frame.
  size_t PieceIndex(size_t k) const { return group + k * groups; }
};

struct KeyFrameRequestView {
  uint16_t sequence = 0;
  uint16_t number = 0;
};

enum class RepairKind : uint8_t { kNone, kParity, kKeyFrameRequest };

// What an extension datagram of ours holds; kNone for anything else (a video datagram, or
// an extension datagram that is malformed or not ours).
struct RepairDatagram {
  RepairKind kind = RepairKind::kNone;
  ParityView parity;
  KeyFrameRequestView request;
};

[[nodiscard]] RepairDatagram ParseRepairDatagram(std::span<const uint8_t> datagram);

// CRC-32 (the polynomial of zlib and Ethernet) of bytes, continuing from crc.
uint32_t Crc32(std::span<const uint8_t> bytes, uint32_t crc = 0);

// Writes parity datagram g of the frame that lies in block behind prefixLength bytes of
// header and name block, as the packetizer cuts it into pieces of kPayloadLimit bytes.
// pieceChecks holds the CRC-32 of every piece, frameCheck that of the whole frame. Returns
// the datagram's length, 0 when out is too small or the arguments do not describe a frame.
size_t WriteParityDatagram(std::span<uint8_t> out, std::span<const uint8_t> block,
                           size_t prefixLength, size_t frameLength, size_t groups, size_t g,
                           std::span<const uint32_t> pieceChecks, uint32_t frameCheck);

// Writes a key-frame request; returns its length (kKeyFrameRequestSize), 0 when out is too
// small.
size_t WriteKeyFrameRequest(std::span<uint8_t> out, uint16_t sequence, uint16_t number);

}  // namespace net
