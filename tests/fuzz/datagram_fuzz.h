// The fuzz entry point over datagram validation and reassembly. An input (layout in
// fuzz_input.h) is an initial receiving state and a sequence of datagrams of any size up
// to 300001 bytes. Every datagram is validated and, if accepted, assembled, beside a model
// of the rules (assembly_model.h); after each step the target checks that:
//   - the parser's verdict and fields are the model's;
//   - the assembler's outcome and the state after it are the model's: a drop changes
//     nothing but the count at the ceiling, and the count never passes the buffer;
//   - a drop leaves the reassembly buffer as it was where a copy or a clearing would land;
//     an append puts the payload's bytes at the count and zeros in the decoder's read-ahead
//     behind it; a new frame clears what the last one left.
// Under AddressSanitizer, also that:
//   - no byte is read or written outside the datagram or the part of the reassembly buffer
//     in use (both are fenced as exactly sized heap blocks would be);
//   - validation reads nothing behind the 12-byte header, and an assembly that drops reads
//     no payload byte and touches neither landing place (fenced while they run).
// A broken invariant aborts the process.
//
// Nothing is allocated per input: both buffers are static, and only the bytes an input
// dirtied are cleared after it. An input stops early once it has cost about 4 MB of byte
// work, so that one input stays within milliseconds.
//
// Not thread-safe: one input at a time.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "net/datagram_parser.h"
#include "net/frame_assembler.h"
#include "tests/fuzz/assembly_model.h"

namespace net::fuzz {

struct FuzzStats {
  std::array<size_t, 7> drops{};     // by DropReason; kNone counts accepted datagrams
  std::array<size_t, 4> outcomes{};  // by Outcome
  std::array<size_t, kAssemblyDrops> assemblyDrops{};  // by AssemblyDrop, for kDropped
  size_t datagrams = 0;
  size_t longestAccepted = 0;
  bool cutShort = false;  // the work budget ended the input
};

FuzzStats RunDatagramFuzzInput(const uint8_t* data, size_t size);

}  // namespace net::fuzz
