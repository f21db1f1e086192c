// The input layout of the datagram fuzz target: an initial receiving state, then records,
// each describing one datagram of any size up to one byte past the largest buffer and how
// many times it arrives. A few input bytes can describe a datagram of 300001 bytes; its
// content is partly taken from the input.
//
//   state   8 bytes: a variant byte, which the datagram target takes (mod 4) as an index
//           into kBufferSizes for the reassembly buffer's size, and the receive target as
//           its draw target and video-out size (receive_fuzz.h);
//           nLastSeq (2 bytes, big-endian); nAssemblingSeq (2); nBytesAssembled (3)
//   record  op          bits 1-0: how the length is given (kLength*), then flags
//           literal     count of datagram bytes taken from the input; 255 takes them all
//           length      1, 2, 2 or 3 bytes, big-endian, by the op's length code
//           repeat      1 byte r when the op has kRepeat: the datagram arrives r + 1 times
//           bytes       the datagram's first bytes; the rest repeats them (zeros if none)
//
// Flags, applied after the bytes are laid out (a datagram too short for a field keeps it):
//   kNextSequence  bytes 2-3 := the sequence number of the previous record + 1
//   kFitLength     bytes 8-11 := payload length x arrivals, so that a burst of one frame's
//                  datagrams completes it
//
// Missing bytes at the end of the input read as zero; the records end with the input.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "net/wire_format.h"

namespace net::fuzz {

inline constexpr size_t kStateBytes = 8;
inline constexpr std::array<size_t, 4> kBufferSizes = {kBufferSize, 4096, 830, 13};
// One byte more than any buffer, the smallest datagram that is too long.
inline constexpr size_t kLargestInputDatagram = kBufferSize + 1;

enum : uint8_t {
  kLength8 = 0,    // 1 byte
  kLength16 = 1,   // 2 bytes
  kLengthTop = 2,  // 2 bytes d: the length is 300001 - d
  kLength24 = 3,   // 3 bytes, modulo 300002
  kLengthMask = 3,
  kRepeat = 0x04,
  kNextSequence = 0x08,
  kFitLength = 0x10,
};
inline constexpr uint8_t kWholeLiteral = 255;
inline constexpr size_t kMaxArrivals = 256;

struct InitialState {
  uint8_t variant = 0;
  size_t bufferIndex = 0;  // variant mod 4
  size_t bufferSize = kBufferSize;
  int32_t lastSeq = 0;
  int32_t assemblingSeq = 0;
  int32_t bytesAssembled = 0;
};

struct Record {
  uint8_t op = 0;
  size_t length = 0;                 // 0 .. kLargestInputDatagram
  size_t arrivals = 1;               // 1 .. kMaxArrivals
  std::span<const uint8_t> literal;  // at most length bytes, a view into the input
};

class InputReader {
 public:
  explicit InputReader(std::span<const uint8_t> input) : in_(input) {}

  InitialState TakeState();
  // False once the input is used up.
  bool Next(Record& record);

 private:
  uint8_t Byte();
  std::span<const uint8_t> in_;
};

// Lays out the datagram of a record in out (at least record.length bytes) and applies its
// flags; previousSequence is the last sequence number laid out, updated here. Returns the
// datagram's bytes, a view into out.
std::span<const uint8_t> LayOut(const Record& record, uint16_t& previousSequence,
                                std::span<uint8_t> out);

// Builds inputs in this layout, for the seed corpus.
class InputWriter {
 public:
  InputWriter(uint8_t variant, uint16_t lastSeq, uint16_t assemblingSeq,
              uint32_t bytesAssembled = 0);

  // The datagram exactly, arriving arrivals times (split into records of at most 256;
  // flags only with at most 256 arrivals).
  void Datagram(std::span<const uint8_t> bytes, size_t arrivals = 1, uint8_t flags = 0);
  // A datagram of length bytes that begins with literal (at most 254 bytes) and repeats it.
  void Pattern(std::span<const uint8_t> literal, size_t length, size_t arrivals = 1,
               uint8_t flags = 0);

  std::vector<uint8_t> Take() { return std::move(bytes_); }

 private:
  void Put(uint8_t op, uint8_t literalCode, std::span<const uint8_t> literal, size_t length,
           size_t arrivals);
  std::vector<uint8_t> bytes_;
};

}  // namespace net::fuzz
