// Feedback on the reassembly state for libFuzzer. Code coverage of validation and assembly
// saturates within a minute, since a few dozen edges decide every verdict; what remains to
// explore is which verdict comes at which count, in which buffer, after which other. Each
// step bumps one of libFuzzer's extra counters for (verdict, buffer, count band) and one
// for (previous verdict, verdict, buffer), so an input that reaches a new combination, such
// as a payload refused at a count just under the ceiling, is kept in the corpus.
//
// In builds without libFuzzer (the replay test) the counters are plain memory nobody reads.
#pragma once

#include <cstddef>
#include <cstdint>

#include "net/datagram_parser.h"
#include "tests/fuzz/assembly_model.h"

namespace net::fuzz {

// One verdict of a datagram: a drop reason of validation, or what assembly made of it.
struct Verdict {
  DropReason validation = DropReason::kNone;
  Outcome outcome = Outcome::kDropped;
  AssemblyDrop drop = AssemblyDrop::kNone;
};

class StateFeatures {
 public:
  explicit StateFeatures(size_t bufferIndex) : buffer_(bufferIndex) {}

  // countBefore is nBytesAssembled as the datagram found it.
  void Note(const Verdict& verdict, uint32_t countBefore);

 private:
  size_t buffer_;
  size_t previous_ = 0;
};

}  // namespace net::fuzz
