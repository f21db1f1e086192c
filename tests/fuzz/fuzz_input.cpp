/*
 * Translates between a flat byte string and the starting state and records of the fuzz target, in
 * both directions. InputReader takes 8 bytes of state, then records made of an op, a literal code,
 * a length, an optional repeat byte and the literal; LayOut expands a record into a full datagram.
 * InputWriter emits the same layout, so a change to the order or width of a field has to be made
 * on both sides.
 */
#include "tests/fuzz/fuzz_input.h"

#include <algorithm>
#include <cassert>
#include <cstring>

namespace net::fuzz {

// Reads zeros past the end, so input of any length decodes without an error path.
uint8_t InputReader::Byte() {
  if (in_.empty()) return 0;
  const uint8_t b = in_[0];
  in_ = in_.subspan(1);
  return b;
}

InitialState InputReader::TakeState() {
  InitialState s;
  s.variant = Byte();
  s.bufferIndex = s.variant % kBufferSizes.size();
  s.bufferSize = kBufferSizes[s.bufferIndex];
  // High and low byte are read in separate statements, because the order of two Byte() calls
  // within one expression would be unspecified.
  s.lastSeq = Byte() << 8;
  s.lastSeq |= Byte();
  s.assemblingSeq = Byte() << 8;
  s.assemblingSeq |= Byte();
  // Any 24-bit count is allowed, with no clamp to bufferSize.
  s.bytesAssembled = Byte() << 16;
  s.bytesAssembled |= Byte() << 8;
  s.bytesAssembled |= Byte();
  return s;
}

// False only when no byte is left; a record cut off in the middle still counts, its missing fields
// read as 0. Each call consumes at least the op, so a loop over Next ends.
bool InputReader::Next(Record& record) {
  if (in_.empty()) return false;
  record.op = Byte();
  const uint8_t literalCode = Byte();
  size_t length = 0;
  switch (record.op & kLengthMask) {
    case kLength8:
      length = Byte();
      break;
    case kLength16:
      length = static_cast<size_t>(Byte()) << 8;
      length |= Byte();
      break;
    case kLengthTop: {
      // Counts down from the largest size, which reaches the lengths around the limit with two
      // bytes: down 1 gives 300000.
      size_t down = static_cast<size_t>(Byte()) << 8;
      down |= Byte();
      length = kLargestInputDatagram - down;
      break;
    }
    case kLength24:
      length = static_cast<size_t>(Byte()) << 16;
      length |= static_cast<size_t>(Byte()) << 8;
      length |= Byte();
      // Folds 24-bit values into the permitted range: 300001 stays, 300002 becomes 0.
      length %= kLargestInputDatagram + 1;
      break;
  }
  record.length = length;
  // The byte holds the arrivals less one, so 0 means one arrival and 255 means 256.
  record.arrivals = (record.op & kRepeat) ? size_t{Byte()} + 1 : 1;
  size_t literal = literalCode == kWholeLiteral ? length : std::min<size_t>(literalCode, length);
  literal = std::min(literal, in_.size());
  // A view into the input, not a copy, so the input must outlive the record.
  record.literal = in_.first(literal);
  in_ = in_.subspan(literal);
  return true;
}

// Fills the datagram first and patches the header afterwards, since the patches must win over the
// literal. The caller's previousSequence is updated on the way out.
std::span<const uint8_t> LayOut(const Record& record, uint16_t& previousSequence,
                                std::span<uint8_t> out) {
  assert(out.size() >= record.length);
  const std::span<uint8_t> d = out.first(record.length);
  const size_t literal = record.literal.size();
  if (literal == 0) {
    std::fill(d.begin(), d.end(), uint8_t{0});
  } else {
    std::memcpy(d.data(), record.literal.data(), literal);
    // Doubling copies: a 300001-byte datagram from a short literal in about 15 steps.
    for (size_t done = literal; done < d.size();) {
      // Never copies more than is already laid down, so source and target do not overlap. A 3-byte
      // literal in 10 bytes grows from 3 to 6 to 10.
      const size_t n = std::min(done, d.size() - done);
      std::memcpy(d.data() + done, d.data(), n);
      done += n;
    }
  }
  if ((record.op & kNextSequence) && d.size() >= 4) {
    // Wraps at 16 bits: 65535 is followed by 0.
    const uint16_t s = static_cast<uint16_t>(previousSequence + 1);
    d[2] = static_cast<uint8_t>(s >> 8);
    d[3] = static_cast<uint8_t>(s);
  }
  if ((record.op & kFitLength) && d.size() >= kHeaderSize) {
    const size_t start = kHeaderSize + 4u * (d[0] & 0x0F);
    const size_t payload = d.size() > start ? d.size() - start : 0;
    // The length word covers the whole burst, so its last arrival can complete a frame: 1412 bytes
    // without CSRC entries and 3 arrivals give 1400 * 3 = 4200.
    const uint32_t w = static_cast<uint32_t>(payload * record.arrivals);
    d[8] = static_cast<uint8_t>(w >> 24);
    d[9] = static_cast<uint8_t>(w >> 16);
    d[10] = static_cast<uint8_t>(w >> 8);
    d[11] = static_cast<uint8_t>(w);
  }
  // Read back from the bytes, so a sequence that came from the literal is also the one the next
  // record continues from.
  if (d.size() >= 4) previousSequence = static_cast<uint16_t>(d[2] << 8 | d[3]);
  return d;
}

// Writes the 8 bytes in the order TakeState reads them; bytesAssembled has room for 24 bits only.
InputWriter::InputWriter(uint8_t variant, uint16_t lastSeq, uint16_t assemblingSeq,
                         uint32_t bytesAssembled)
    : bytes_{variant,
             static_cast<uint8_t>(lastSeq >> 8),
             static_cast<uint8_t>(lastSeq),
             static_cast<uint8_t>(assemblingSeq >> 8),
             static_cast<uint8_t>(assemblingSeq),
             static_cast<uint8_t>(bytesAssembled >> 16),
             static_cast<uint8_t>(bytesAssembled >> 8),
             static_cast<uint8_t>(bytesAssembled)} {
  assert(bytesAssembled < (1u << 24));
}

void InputWriter::Datagram(std::span<const uint8_t> bytes, size_t arrivals, uint8_t flags) {
  Put(flags, kWholeLiteral, bytes, bytes.size(), arrivals);
}

void InputWriter::Pattern(std::span<const uint8_t> literal, size_t length, size_t arrivals,
                          uint8_t flags) {
  // A literal of kWholeLiteral bytes would have a code that Next takes to mean the full length. An
  // empty literal is allowed and lays out as zeros.
  assert(literal.size() < kWholeLiteral && literal.size() <= length);
  Put(flags, static_cast<uint8_t>(literal.size()), literal, length, arrivals);
}

void InputWriter::Put(uint8_t flags, uint8_t literalCode, std::span<const uint8_t> literal,
                      size_t length, size_t arrivals) {
  assert(length <= kLargestInputDatagram && arrivals >= 1);
  // A flag would apply again to every record a long burst is split into.
  assert(arrivals <= kMaxArrivals || (flags & (kNextSequence | kFitLength)) == 0);
  // A burst above kMaxArrivals becomes several records with the same literal, each carrying its
  // share of the arrivals.
  while (arrivals > 0) {
    const size_t now = std::min(arrivals, kMaxArrivals);
    arrivals -= now;
    uint8_t op = flags & ~(kLengthMask | kRepeat);
    if (now > 1) op |= kRepeat;
    std::vector<uint8_t> lengthBytes;
    // Picks the shortest form that fits. This branch leaves the length bits of op clear, which
    // Next has to read as kLength8.
    if (length <= 0xFF) {
      lengthBytes = {static_cast<uint8_t>(length)};
    } else if (length <= 0xFFFF) {
      op |= kLength16;
      // Tried before the 24-bit form because it saves a byte: 300000 is stored as down 1, the
      // bytes 0 and 1.
      lengthBytes = {static_cast<uint8_t>(length >> 8), static_cast<uint8_t>(length)};
    } else if (kLargestInputDatagram - length <= 0xFFFF) {
      op |= kLengthTop;
      const size_t down = kLargestInputDatagram - length;
      lengthBytes = {static_cast<uint8_t>(down >> 8), static_cast<uint8_t>(down)};
    } else {
      op |= kLength24;
      lengthBytes = {static_cast<uint8_t>(length >> 16), static_cast<uint8_t>(length >> 8),
                     static_cast<uint8_t>(length)};
    }
    bytes_.push_back(op);
    bytes_.push_back(literalCode);
    bytes_.insert(bytes_.end(), lengthBytes.begin(), lengthBytes.end());
    // Present only when kRepeat is set, and placed between the length and the literal, where Next
    // expects it.
    if (now > 1) bytes_.push_back(static_cast<uint8_t>(now - 1));
    bytes_.insert(bytes_.end(), literal.begin(), literal.end());
  }
}

}  // namespace net::fuzz
