// Validation: the drop rules in the order they are tested (more than 300000 bytes, not
// version 2, padding or extension bit, payload type not 31, 33 or 34, 12 bytes or fewer), the
// CSRC list past the end, every truncation.
#include "net/datagram_parser.h"

#include <gtest/gtest.h>

#include <vector>

#include "net/wire_format.h"

namespace net {
namespace {

using Bytes = std::vector<uint8_t>;

// A datagram of size bytes: the given first two bytes, a fixed header rest, filler.
Bytes Datagram(uint8_t byte0, uint8_t byte1, size_t size) {
  // clang-format off
  const Bytes header = {
      byte0,
      byte1,
      0xBE, 0xEF,              // sequence
      0x01, 0x02, 0x03, 0x04,  // timestamp
      0x00, 0x00, 0x03, 0x20,  // length word 800
  };
  // clang-format on
  Bytes d(size, 0x5A);
  std::copy_n(header.begin(), std::min(size, header.size()), d.begin());
  return d;
}

struct ValidationCase {
  const char* label;
  uint8_t byte0;
  uint8_t byte1;
  size_t size;
  DropReason reason;
  size_t payloadOffset;  // when accepted
};

// clang-format off
const ValidationCase kCases[] = {
  // size
  {"12 bytes: header only",            0x80, 0x21, 12,     DropReason::kTooShort, 0},
  {"13 bytes",                         0x80, 0x21, 13,     DropReason::kNone, 12},
  {"300000 bytes",                     0x80, 0x21, 300000, DropReason::kNone, 12},
  {"300001 bytes",                     0x80, 0x21, 300001, DropReason::kTooLong, 0},
  {"0 bytes",                          0x80, 0x21, 0,      DropReason::kTooShort, 0},
  {"1 byte",                           0x80, 0x21, 1,      DropReason::kTooShort, 0},
  // version: bits 7-6 of byte 0
  {"version 0",                        0x00, 0x21, 20,     DropReason::kBadVersion, 0},
  {"version 1",                        0x40, 0x21, 20,     DropReason::kBadVersion, 0},
  {"version 3",                        0xC0, 0x21, 20,     DropReason::kBadVersion, 0},
  // padding and extension
  {"padding",                          0xA0, 0x21, 20,     DropReason::kPaddingOrExtension, 0},
  {"extension",                        0x90, 0x21, 20,     DropReason::kPaddingOrExtension, 0},
  {"padding and extension",            0xB0, 0x21, 20,     DropReason::kPaddingOrExtension, 0},
  // payload type, marker ignored
  {"type 31",                          0x80, 31,   20,     DropReason::kNone, 12},
  {"type 31, marker",                  0x80, 0x9F, 20,     DropReason::kNone, 12},
  {"type 32",                          0x80, 32,   20,     DropReason::kBadPayloadType, 0},
  {"type 32, marker",                  0x80, 0xA0, 20,     DropReason::kBadPayloadType, 0},
  {"type 33",                          0x80, 33,   20,     DropReason::kNone, 12},
  {"type 33, marker (0xA1)",           0x80, 0xA1, 20,     DropReason::kNone, 12},
  {"type 34",                          0x80, 34,   20,     DropReason::kNone, 12},
  {"type 34, marker",                  0x80, 0xA2, 20,     DropReason::kNone, 12},
  {"type 35",                          0x80, 35,   20,     DropReason::kBadPayloadType, 0},
  {"type 35, marker",                  0x80, 0xA3, 20,     DropReason::kBadPayloadType, 0},
  // rule order: the first rule that fails names the reason
  {"too long beats bad version",       0x00, 0x00, 300001, DropReason::kTooLong, 0},
  {"version beats padding",            0xE0, 0x21, 20,     DropReason::kBadVersion, 0},
  {"padding beats type",               0xA0, 0x00, 20,     DropReason::kPaddingOrExtension, 0},
  {"type beats too short",             0x80, 0x00, 12,     DropReason::kBadPayloadType, 0},
  // CSRC count: 4 bytes each behind the header
  {"CC 4, 28 bytes: empty payload",    0x84, 0xA1, 28,     DropReason::kNone, 28},
  {"CC 4, 29 bytes",                   0x84, 0x21, 29,     DropReason::kNone, 28},
  {"CC 4, 27 bytes: past the end",     0x84, 0x21, 27,     DropReason::kCsrcPastEnd, 0},
  {"CC 1, 13 bytes: past the end",     0x81, 0x21, 13,     DropReason::kCsrcPastEnd, 0},
  {"CC 1, 16 bytes: empty payload",    0x81, 0x21, 16,     DropReason::kNone, 16},
  {"CC 15, 71 bytes: past the end",    0x8F, 0x21, 71,     DropReason::kCsrcPastEnd, 0},
  {"CC 15, 72 bytes",                  0x8F, 0x21, 72,     DropReason::kNone, 72},
};
// clang-format on

void PrintTo(const ValidationCase& c, std::ostream* os) {
  *os << c.label;
}

class Validate : public testing::TestWithParam<ValidationCase> {};

TEST_P(Validate, Verdict) {
  const ValidationCase& c = GetParam();
  SCOPED_TRACE(c.label);
  const Bytes d = Datagram(c.byte0, c.byte1, c.size);
  const Validation v = ValidateDatagram(d);
  EXPECT_EQ(v.reason, c.reason) << DropReasonName(v.reason);
  EXPECT_EQ(ParseDatagram(d).has_value(), c.reason == DropReason::kNone);
  if (!v.accepted()) return;
  EXPECT_EQ(v.view.payload.data(), d.data() + c.payloadOffset);
  EXPECT_EQ(v.view.payload.size(), c.size - c.payloadOffset);
  EXPECT_EQ(v.view.sequence, 0xBEEF);
  EXPECT_EQ(v.view.timestamp, 0x01020304u);
  EXPECT_EQ(v.view.lengthWord, 800u);
  EXPECT_EQ(v.view.marker, (c.byte1 & 0x80) != 0);
  EXPECT_EQ(v.view.payloadType, c.byte1 & 0x7F);
  EXPECT_EQ(v.view.csrcCount, c.byte0 & 0x0F);
}

INSTANTIATE_TEST_SUITE_P(Table, Validate, testing::ValuesIn(kCases));

// Every truncation of a real datagram with a name block: below 13 bytes too short, below
// 28 the CSRC list runs past the end, from 28 on accepted.
TEST(Validate, EveryTruncationOfANamedDatagram) {
  const Bytes full = Datagram(0x84, 0xA1, 40);
  for (size_t n = 0; n <= full.size(); ++n) {
    SCOPED_TRACE(n);
    const DropReason expected = n <= 12  ? DropReason::kTooShort
                                : n < 28 ? DropReason::kCsrcPastEnd
                                         : DropReason::kNone;
    const Validation v = ValidateDatagram(std::span<const uint8_t>(full).first(n));
    EXPECT_EQ(v.reason, expected) << DropReasonName(v.reason);
    if (v.accepted()) {
      EXPECT_EQ(v.view.payload.size(), n - 28);
    }
  }
}

TEST(Validate, LengthWordIsReadUnsigned) {
  Bytes d = Datagram(0x80, 0x21, 13);
  d[8] = 0xFF, d[9] = 0xFF, d[10] = 0xFF, d[11] = 0xFE;
  EXPECT_EQ(ParseDatagram(d)->lengthWord, 0xFFFFFFFEu);
}

}  // namespace
}  // namespace net
