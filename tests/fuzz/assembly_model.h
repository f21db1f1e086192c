// A model of validation and reassembly, written apart from the product code and straight
// from the rules of the format, over plain integers and the raw datagram bytes. The fuzz
// target runs it beside the real parser and assembler and requires the same verdicts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "net/datagram_parser.h"
#include "net/frame_assembler.h"

namespace net::fuzz {

// The header fields as read from the bytes (meaningful for 12 bytes or more).
struct HeaderFields {
  uint8_t csrcCount = 0;
  bool marker = false;
  uint8_t payloadType = 0;
  uint16_t sequence = 0;
  uint32_t timestamp = 0;
  uint32_t lengthWord = 0;
  size_t payloadStart = 0;
  size_t payloadSize = 0;
};

struct ModelValidation {
  DropReason reason = DropReason::kNone;
  HeaderFields fields;
};

ModelValidation ModelValidate(std::span<const uint8_t> datagram);

// Why the assembler drops an accepted datagram.
enum class AssemblyDrop : uint8_t {
  kNone,
  kCeiling,          // the count stood at the reassembly ceiling; it goes back to 0
  kNotSynchronised,  // no frame has completed since the last loss, and this is no key frame
  kDoesNotFit,       // the payload would run past the end of the reassembly buffer
};
inline constexpr size_t kAssemblyDrops = 4;

const char* AssemblyDropName(AssemblyDrop drop);

struct AssemblyState {
  int32_t bytes = 0;
  int32_t lastSeq = 0;
  int32_t assemblingSeq = 0;
  uint32_t count() const { return static_cast<uint32_t>(bytes); }
  bool operator==(const AssemblyState&) const = default;
};

struct ModelInsert {
  Outcome outcome = Outcome::kDropped;
  AssemblyDrop drop = AssemblyDrop::kNone;
  AssemblyState after;
  bool newFrame = false;  // the buffer was cleared before the copy
  size_t copiedAt = 0;    // offset of the payload's copy, unless dropped
};

ModelInsert ModelAssemble(const AssemblyState& before, const HeaderFields& d, size_t bufferSize);

}  // namespace net::fuzz
