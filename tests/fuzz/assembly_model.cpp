/*
 * Predicts by plain arithmetic what the parser and the assembler must answer. ModelValidate stops
 * at the first rule a datagram breaks, so the order of its tests is part of the verdict. The
 * fields it reads from an accepted datagram feed ModelAssemble, which works on a copy of the state
 * and returns that copy with the outcome. Neither keeps anything between calls, so the caller
 * carries the state along.
 */
#include "tests/fuzz/assembly_model.h"

#include "net/wire_format.h"

namespace net::fuzz {

ModelValidation ModelValidate(std::span<const uint8_t> datagram) {
  const size_t n = datagram.size();
  ModelValidation v;
  auto drop = [&v](DropReason r) {
    v.reason = r;
    return v;
  };
  if (n > 300000) return drop(DropReason::kTooLong);
  // Without bytes 0 and 1 the later length rule decides; the product says the same.
  if (n < 2) return drop(DropReason::kTooShort);
  if ((datagram[0] >> 6) != 2) return drop(DropReason::kBadVersion);
  if (datagram[0] & 0x30) return drop(DropReason::kPaddingOrExtension);
  const uint8_t type = datagram[1] & 0x7F;
  if (type != 31 && type != 33 && type != 34) return drop(DropReason::kBadPayloadType);
  // A bare 12-byte header drops too. This stands behind the type test, so 5 bytes with a wrong
  // version give kBadVersion, not kTooShort.
  if (n <= 12) return drop(DropReason::kTooShort);

  HeaderFields& f = v.fields;
  f.csrcCount = datagram[0] & 0x0F;
  f.marker = (datagram[1] & 0x80) != 0;
  f.payloadType = type;
  f.sequence = static_cast<uint16_t>(datagram[2] * 256 + datagram[3]);
  f.timestamp = 0;
  f.lengthWord = 0;
  for (size_t i = 4; i < 8; ++i) f.timestamp = f.timestamp * 256 + datagram[i];
  for (size_t i = 8; i < 12; ++i) f.lengthWord = f.lengthWord * 256 + datagram[i];
  f.payloadStart = 12 + 4 * size_t{f.csrcCount};
  // A payload may be empty: 16 bytes with csrcCount 1 put payloadStart at 16, which is not past
  // the end, and payloadSize is 0.
  if (f.payloadStart > n) return drop(DropReason::kCsrcPastEnd);
  f.payloadSize = n - f.payloadStart;
  return v;
}

ModelInsert ModelAssemble(const AssemblyState& before, const HeaderFields& d, size_t bufferSize) {
  ModelInsert m;
  m.after = before;
  AssemblyState& s = m.after;
  auto dropped = [&m](AssemblyDrop why) {
    m.outcome = Outcome::kDropped;
    m.drop = why;
    return m;
  };
  // count() is unsigned, so a negative bytes value would land here as well.
  if (s.count() >= 297952) {
    s.bytes = 0;
    return dropped(AssemblyDrop::kCeiling);
  }
  if (s.lastSeq == 0 && !d.marker) return dropped(AssemblyDrop::kNotSynchronised);
  // Compared in 64 bits without wrapping: after lastSeq 65535, sequence 0 is a gap, since 0 is not
  // 65536.
  const bool gap = int64_t{d.sequence} != int64_t{s.lastSeq} + 1;
  m.newFrame = d.sequence != s.assemblingSeq;
  m.copiedAt = m.newFrame ? 0 : s.count();
  if (m.copiedAt + d.payloadSize > bufferSize) return dropped(AssemblyDrop::kDoesNotFit);
  if (m.newFrame) {
    s.bytes = 0;
    s.assemblingSeq = d.sequence;
  }
  s.bytes = static_cast<int32_t>(m.copiedAt + d.payloadSize);
  // Only an exact match completes a frame; a count past the length word is kept like one short of
  // it, and lastSeq stays as it was.
  if (s.count() != d.lengthWord) {
    m.outcome = Outcome::kKept;
    return m;
  }
  s.lastSeq = d.sequence;
  // The frame is whole but follows a loss. With lastSeq back at 0, datagrams without the marker
  // drop until a marked frame completes.
  if (gap && !d.marker) {
    s.lastSeq = 0;
    m.outcome = Outcome::kFrameDiscarded;
    return m;
  }
  m.outcome = Outcome::kFrameComplete;
  return m;
}

const char* AssemblyDropName(AssemblyDrop drop) {
  switch (drop) {
    case AssemblyDrop::kNone:
      return "none";
    case AssemblyDrop::kCeiling:
      return "ceiling";
    case AssemblyDrop::kNotSynchronised:
      return "not synchronised";
    case AssemblyDrop::kDoesNotFit:
      return "does not fit";
  }
  return "?";
}

}  // namespace net::fuzz
