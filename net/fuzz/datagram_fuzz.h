// The fuzz entry point over validation and assembly. An input is an initial receiving
// state followed by datagrams:
//
//   byte 0      reassembly buffer size: index (mod 4) into 300000, 4096, 830, 13
//   bytes 1-2   nLastSeq, big-endian
//   bytes 3-4   nAssemblingSeq, big-endian
//   bytes 5-7   nBytesAssembled, big-endian
//   then        records of a 2-byte big-endian length and that many datagram bytes (the
//               last record takes what is left)
//
// Every datagram is validated and, if accepted, assembled; the invariants of both are
// checked after each step and a broken one aborts the process.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "net/datagram_parser.h"
#include "net/frame_assembler.h"

namespace net::fuzz {

inline constexpr size_t kStateBytes = 8;
inline constexpr std::array<size_t, 4> kBufferSizes = {300000, 4096, 830, 13};

struct FuzzStats {
  std::array<size_t, 7> drops{};     // by DropReason
  std::array<size_t, 4> outcomes{};  // by Outcome
};

FuzzStats RunDatagramFuzzInput(const uint8_t* data, size_t size);

}  // namespace net::fuzz
