// Header, name block and KeepAlivePacket bytes, as tables of annotated byte strings.
#include "net/packet_writer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "net/wire_format.h"

namespace net {
namespace {

using Bytes = std::vector<uint8_t>;

// Ten different bytes, so a swapped field or a wrong byte order shows in the expected strings.
const FrameValues kValues{0x1234, 0xA1B2C3D4, 0xCAFEF00D};

// One row type for both tables. KeepAliveBytes passes on the name alone, so key and encodedLength
// have no effect there.
struct HeaderCase {
  const char* label;
  std::string name;
  bool key;
  uint32_t encodedLength;
  Bytes expected;
};

// clang-format off
const HeaderCase kHeaderCases[] = {
  {"no name, not key", "", false, 1600, {
      0x80,                    // V=2 P=0 X=0 CC=0
      0x21,                    // M=0 PT=33
      0x12, 0x34,              // sequence
      0xA1, 0xB2, 0xC3, 0xD4,  // timestamp
      0x00, 0x00, 0x06, 0x40,  // frame length 1600
  }},
  {"no name, key", "", true, 298400, {
      0x80,
      0xA1,                    // M=1 PT=33
      0x12, 0x34,
      0xA1, 0xB2, 0xC3, 0xD4,
      0x00, 0x04, 0x8D, 0xA0,  // 298400
  }},
  {"three letters", "abc", false, 1601, {
      0x84,                    // CC=4: name block follows
      0x21,
      0x12, 0x34,
      0xA1, 0xB2, 0xC3, 0xD4,
      0x00, 0x00, 0x06, 0x41,  // 1601
      'a', 'b', 'c', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // name, 13 zeros
  }},
  {"sixteen characters, key", "0123456789abcdef", true, 1, {
      0x84,
      0xA1,
      0x12, 0x34,
      0xA1, 0xB2, 0xC3, 0xD4,
      0x00, 0x00, 0x00, 0x01,
      '0', '1', '2', '3', '4', '5', '6', '7', '8', '9', 'a', 'b', 'c', 'd', 'e', 'f',  // no zero
  }},
  {"twenty characters", "ABCDEFGHIJKLMNOPQRST", false, 0, {
      0x84,
      0x21,
      0x12, 0x34,
      0xA1, 0xB2, 0xC3, 0xD4,
      0x00, 0x00, 0x00, 0x00,
      'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', 'I', 'J', 'K', 'L', 'M', 'N', 'O', 'P',  // first 16
  }},
  {"GB2312 bytes unconverted", "\xd5\xc5\xc8\xfd", false, 800, {
      0x84,
      0x21,
      0x12, 0x34,
      0xA1, 0xB2, 0xC3, 0xD4,
      0x00, 0x00, 0x03, 0x20,
      0xD5, 0xC5, 0xC8, 0xFD, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
  }},
};

// Bytes 8 to 11 hold the source id here, where a finished video header has the frame length:
// 0xCAFEF00D goes out as 0D F0 FE CA.
const HeaderCase kKeepAliveCases[] = {
  {"keepalive without name", "", true, 0, {
      0x80,
      0xA1,                    // marker always set
      0x12, 0x34,
      0xA1, 0xB2, 0xC3, 0xD4,
      0x0D, 0xF0, 0xFE, 0xCA,  // source id, least significant byte first
  }},
  {"keepalive with name", "rx", true, 0, {
      0x84,
      0xA1,
      0x12, 0x34,
      0xA1, 0xB2, 0xC3, 0xD4,
      0x0D, 0xF0, 0xFE, 0xCA,
      'r', 'x', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
  }},
};
// clang-format on

void PrintTo(const HeaderCase& c, std::ostream* os) {
  *os << c.label;
}

class VideoHeaderBytes : public testing::TestWithParam<HeaderCase> {};

// A video header takes two calls, as the marker and the length are set by the second. The marker
// is the top bit of byte 1, so 0x21 becomes 0xA1 for a key frame; the length is big-endian, so
// 298400, or 0x00048DA0, ends in 8D A0.
TEST_P(VideoHeaderBytes, WrittenThenCompleted) {
  const HeaderCase& c = GetParam();
  SCOPED_TRACE(c.label);
  Bytes buf(40, 0xEE);  // stale bytes must not leak into the name block
  const auto nameLength = WriteVideoPacketHeader(buf, kValues, c.name);
  ASSERT_TRUE(nameLength.has_value());
  // The result counts the name block alone, 0 or 16 bytes; a caller adds kHeaderSize to find where
  // the frame starts.
  EXPECT_EQ(*nameLength, c.name.empty() ? 0u : kNameBlockSize);
  ASSERT_TRUE(CompleteVideoPacketHeader(buf, c.key, c.encodedLength));
  EXPECT_EQ(Bytes(buf.begin(), buf.begin() + c.expected.size()), c.expected);
  // The longest output is 28 bytes and the buffer has 40, so there is a byte behind it to check in
  // each row.
  EXPECT_EQ(buf[c.expected.size()], 0xEE) << "wrote past header and name block";
}

INSTANTIATE_TEST_SUITE_P(Table, VideoHeaderBytes, testing::ValuesIn(kHeaderCases));

class KeepAliveBytes : public testing::TestWithParam<HeaderCase> {};

TEST_P(KeepAliveBytes, Written) {
  const HeaderCase& c = GetParam();
  SCOPED_TRACE(c.label);
  Bytes buf(40, 0xEE);
  const auto length = WriteKeepAlivePacket(buf, kValues, c.name);
  ASSERT_TRUE(length.has_value());
  // Unlike WriteVideoPacketHeader, this returns the length of the whole packet, 12 or 28.
  EXPECT_EQ(*length, c.expected.size());
  EXPECT_EQ(Bytes(buf.begin(), buf.begin() + *length), c.expected);
  EXPECT_EQ(buf[*length], 0xEE);
}

INSTANTIATE_TEST_SUITE_P(Table, KeepAliveBytes, testing::ValuesIn(kKeepAliveCases));

TEST(VideoHeader, BeforeCompletionTheLengthWordHoldsTheSourceIdBigEndian) {
  Bytes buf(12);
  ASSERT_EQ(WriteVideoPacketHeader(buf, kValues, ""), 0u);
  // The order is the reverse of the keepalive's. CompleteVideoPacketHeader later overwrites these
  // four bytes with the frame length.
  EXPECT_EQ(Bytes(buf.begin() + 8, buf.end()), (Bytes{0xCA, 0xFE, 0xF0, 0x0D}));
}

TEST(VideoHeader, NameFieldIsReadUpToItsTerminator) {
  char field[256] = "abc";  // a whole text field, zero-filled behind the name
  EXPECT_EQ(NameBytes(std::string_view(field, sizeof field)), "abc");
  EXPECT_EQ(HeaderLength(std::string_view(field, sizeof field)), 28u);
  // Given its length, the view really holds a zero and three letters. The name still ends at the
  // zero, so it counts as empty and adds no name block.
  EXPECT_EQ(HeaderLength(std::string_view("\0abc", 4)), 12u);
}

// The sizes sit just under what is needed: 11 is one short of the header, 12 holds the header but
// not the name block, and 27 is one short of both together.
struct ShortBufferCase {
  const char* name;
  size_t size;
};

void PrintTo(const ShortBufferCase& c, std::ostream* os) {
  *os << c.size << " bytes, name \"" << c.name << "\"";
}

class ShortBuffer : public testing::TestWithParam<ShortBufferCase> {};

TEST_P(ShortBuffer, RefusedWithNothingWritten) {
  const ShortBufferCase& c = GetParam();
  Bytes buf(c.size, 0xEE);
  // Both writers get the same buffer, so the comparison at the end covers the two of them.
  EXPECT_FALSE(WriteVideoPacketHeader(buf, kValues, c.name).has_value());
  EXPECT_FALSE(WriteKeepAlivePacket(buf, kValues, c.name).has_value());
  EXPECT_EQ(buf, Bytes(c.size, 0xEE));
}

INSTANTIATE_TEST_SUITE_P(Table, ShortBuffer,
                         testing::Values(ShortBufferCase{"", 0}, ShortBufferCase{"", 11},
                                         ShortBufferCase{"abc", 12}, ShortBufferCase{"abc", 27}));

TEST(VideoHeader, CompletionNeedsTwelveBytes) {
  Bytes buf(11, 0);
  // The marker and the length 5 are not zero, so a partly written header would show against the
  // zeros.
  EXPECT_FALSE(CompleteVideoPacketHeader(buf, true, 5));
  EXPECT_EQ(buf, Bytes(11, 0));
}

}  // namespace
}  // namespace net
