// The datagrams of loss repair: parity and key-frame requests written and read back, the
// bytes of a request, malformed ones refused, and every one of them dropped by the datagram
// format's own validation, as a receiver that keeps to that format drops it.
#include "net/repair_format.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "net/datagram_parser.h"
#include "net/packet_writer.h"
#include "net/packetizer.h"

namespace net {
namespace {

using Bytes = std::vector<uint8_t>;

// Header and name block, then a frame of random bytes (fixed seed).
struct Block {
  Bytes bytes;
  // Length of the header and name block together, so also the offset where the frame's bytes
  // begin.
  size_t prefix = 0;
  size_t frameLength = 0;
  // A view into bytes, valid only as long as the block lives and its bytes are not resized.
  std::span<const uint8_t> Frame() const { return {bytes.data() + prefix, frameLength}; }
};

// The header is written in two steps, its fixed fields first, then the marker and the frame
// length. Parity datagrams repeat this header, so the tests below read the same values back from
// them. A given seed yields the same frame on every run.
Block MakeBlock(size_t frameLength, const char* name, uint32_t seed) {
  Block b;
  b.prefix = HeaderLength(name);
  b.frameLength = frameLength;
  b.bytes.resize(b.prefix + frameLength);
  EXPECT_TRUE(WriteVideoPacketHeader(b.bytes, {4660, 0x01020304, 0xCAFEF00D}, name));
  EXPECT_TRUE(CompleteVideoPacketHeader(b.bytes, true, static_cast<uint32_t>(frameLength)));
  std::mt19937 random(seed);
  for (size_t i = b.prefix; i < b.bytes.size(); ++i) b.bytes[i] = static_cast<uint8_t>(random());
  return b;
}

// Cuts the frame as a sender does, takes one checksum per piece in piece order, and writes one
// parity datagram per group. The result is indexed by group.
std::vector<Bytes> ParityOf(const Block& b, int overhead, size_t* groupsOut = nullptr) {
  const auto cut = FramePacketizer::Create(b.bytes, b.prefix, b.frameLength);
  std::vector<uint32_t> checks;
  for (size_t k = 0; k < cut->Count(); ++k) checks.push_back(Crc32(cut->Parts(k).slice));
  const size_t groups = ParityGroupCount(cut->Count(), overhead);
  if (groupsOut) *groupsOut = groups;
  std::vector<Bytes> out;
  for (size_t g = 0; g < groups; ++g) {
    // One byte more than the limit, so that a datagram that came out too long shows in the
    // caller's size check.
    Bytes d(kMaxParityDatagram + 1);
    const size_t n = WriteParityDatagram(d, b.bytes, b.prefix, b.frameLength, groups, g, checks,
                                         Crc32(b.Frame()));
    EXPECT_GT(n, 0u);
    d.resize(n);
    out.push_back(std::move(d));
  }
  return out;
}

// The share is rounded to the nearest whole, but any pieces at all get at least one group: 6
// pieces at 20 % are 1.2, so 1; 8 are 1.6, so 2. Two bounds override it. 373 at 20 % would be 75
// and stays at 64, and 49 at 1 % need 2 groups where 48 need 1, which is also why 373 at 1 % give
// 8.
TEST(NetParityGroups, AboutTheShareOfPiecesWithinTheBoundsOfADatagram) {
  const struct {
    size_t pieces;
    int overhead;
    size_t groups;
  } cases[] = {
      {0, 20, 0},  {10, 0, 0},   {1, 20, 1},  {1, 100, 1},   {4, 20, 1},    {6, 20, 1},
      {8, 20, 2},  {10, 20, 2},  {10, 50, 5}, {10, 100, 10}, {100, 20, 20}, {373, 20, 64},
      {373, 1, 8}, {200, 5, 10}, {48, 1, 1},  {49, 1, 2},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ParityGroupCount(c.pieces, c.overhead), c.groups)
        << c.pieces << " pieces at " << c.overhead << " %";
    if (c.groups > 0) {
      EXPECT_LE(GroupPieceCount(c.pieces, c.groups, 0), kMaxGroupPieces);
    }
  }
}

TEST(NetParityFormat, EachGroupSaysHowItsPiecesWereCutAndHoldsTheirXor) {
  for (const char* name : {"", "abc"}) {
    // 799, 800 and 801 bytes lie on either side of the step from one piece to two; 298400 is 373
    // times 800, the largest piece count in the table above.
    for (size_t length : {1u, 799u, 800u, 801u, 1600u, 4000u, 64000u, 298400u}) {
      for (int overhead : {5, 20, 100}) {
        SCOPED_TRACE(testing::Message()
                     << length << " bytes, " << overhead << " %, name '" << name << "'");
        const Block b = MakeBlock(length, name, static_cast<uint32_t>(length));
        size_t groups = 0;
        const auto parity = ParityOf(b, overhead, &groups);
        ASSERT_EQ(parity.size(), groups);
        const size_t n = DatagramCount(length);
        std::vector<bool> covered(n, false);
        for (size_t g = 0; g < groups; ++g) {
          const Bytes& d = parity[g];
          EXPECT_LE(d.size(), kMaxParityDatagram);
          // The header is the frame's, with the extension bit.
          EXPECT_EQ(d[0], b.bytes[0] | kExtensionBit);
          EXPECT_TRUE(std::equal(b.bytes.begin() + 1, b.bytes.begin() + b.prefix, d.begin() + 1));
          // A receiver that keeps to the datagram format drops it.
          EXPECT_EQ(ValidateDatagram(d).reason, DropReason::kPaddingOrExtension);

          const RepairDatagram r = ParseRepairDatagram(d);
          ASSERT_EQ(r.kind, RepairKind::kParity);
          const ParityView& p = r.parity;
          EXPECT_EQ(p.sequence, 4660);
          EXPECT_EQ(p.timestamp, 0x01020304u);
          EXPECT_EQ(p.lengthWord, length);
          EXPECT_TRUE(p.marker);
          EXPECT_EQ(p.groups, groups);
          EXPECT_EQ(p.group, g);
          EXPECT_EQ(p.pieces, n);
          EXPECT_EQ(p.frameCheck, Crc32(b.Frame()));
          // XOR of the parity with every piece of the group leaves nothing.
          Bytes rest(p.payload.begin(), p.payload.end());
          for (size_t k = 0; k < p.EntryCount(); ++k) {
            // The index is asserted before use, since it addresses both covered and the frame.
            const size_t i = p.PieceIndex(k);
            ASSERT_LT(i, n);
            covered[i] = true;
            const auto piece = b.Frame().subspan(
                i * kPayloadLimit, std::min(kPayloadLimit, length - i * kPayloadLimit));
            EXPECT_EQ(p.Entry(k).length, piece.size());
            EXPECT_EQ(p.Entry(k).check, Crc32(piece));
            // A piece shorter than the payload counts as if filled up with zeros: of 801 bytes in
            // one group, the second piece changes only rest[0].
            for (size_t x = 0; x < piece.size(); ++x) rest[x] ^= piece[x];
          }
          EXPECT_TRUE(std::all_of(rest.begin(), rest.end(), [](uint8_t v) { return v == 0; }));
        }
        // The checks within a group cannot tell that a piece belongs to none, so coverage is
        // gathered over all groups of the frame.
        EXPECT_TRUE(std::all_of(covered.begin(), covered.end(), [](bool c) { return c; }))
            << "every piece is in a group";
      }
    }
  }
}

TEST(NetKeyFrameRequest, TwentyBytesThatTheFormatsValidationDrops) {
  // clang-format off
  const Bytes expected = {
      0x90,              // version 2, extension, CSRC count 0
      0xA1,              // marker, payload type 33
      0x12, 0x34,        // the frame the receiver was on
      0, 0, 0, 0,        // timestamp
      0, 0, 0, 0,        // length word
      0x56, 0x4D,        // profile "VM"
      0x00, 0x01,        // one word of extension
      0x02,              // kind: key-frame request
      0x00,              // reserved
      0x00, 0x07,        // the request's number
  };
  // clang-format on
  Bytes out(64, 0xEE);
  // The buffer's 0xEE filler occurs nowhere in the expected bytes, so a zero field left unwritten
  // would show.
  ASSERT_EQ(WriteKeyFrameRequest(out, 0x1234, 7), kKeyFrameRequestSize);
  out.resize(kKeyFrameRequestSize);
  EXPECT_EQ(out, expected);
  EXPECT_EQ(ValidateDatagram(out).reason, DropReason::kPaddingOrExtension);
  const RepairDatagram r = ParseRepairDatagram(out);
  ASSERT_EQ(r.kind, RepairKind::kKeyFrameRequest);
  EXPECT_EQ(r.request.sequence, 0x1234);
  EXPECT_EQ(r.request.number, 7);
  // A buffer one byte too small gives 0 instead of a cut request.
  Bytes small(kKeyFrameRequestSize - 1);
  EXPECT_EQ(WriteKeyFrameRequest(small, 1, 1), 0u);
}

TEST(NetRepairFormat, EveryTruncationAndAlterationIsNoneOfOurs) {
  // 2000 bytes make three pieces of 800, 800 and 400, and 100 % overhead gives a group to each.
  // The alterations below count on these three groups and three pieces.
  const Block b = MakeBlock(2000, "abc", 9);
  const Bytes parity = ParityOf(b, 100).at(1);
  Bytes request(kKeyFrameRequestSize);
  WriteKeyFrameRequest(request, 5, 1);
  // The cast gives both list elements the same pointer type, without which the loop's list type
  // could not be deduced.
  for (const Bytes* whole : {&parity, static_cast<const Bytes*>(&request)}) {
    // Runs from the empty datagram to one byte short; the full length is left out because it is
    // valid.
    for (size_t n = 0; n < whole->size(); ++n) {
      EXPECT_EQ(ParseRepairDatagram(std::span(*whole).first(n)).kind, RepairKind::kNone)
          << "cut to " << n << " of " << whole->size();
    }
  }
  const size_t ext = b.prefix;  // the extension header follows the name block
  // Each row spoils one field of the parity. The first-byte values keep the low four bits at 4 and
  // differ in the version, padding or extension bits. 0x40 in the high byte of the extension's
  // word count claims at least 16384 words, or 65536 bytes. Group 9 lies beyond the three groups,
  // and 4 groups exceed the three pieces.
  const struct {
    const char* what;
    size_t at;
    uint8_t value;
  } alterations[] = {
      {"no extension bit", 0, 0x84},
      {"padding bit", 0, 0xB4},
      {"version 1", 0, 0x54},
      {"payload type 34", 1, 0xA2},
      {"another profile", ext, 0x57},
      {"a longer extension than the datagram", ext + 2, 0x40},
      {"an unknown kind", ext + 4, 3},
      {"no groups", ext + 5, 0},
      {"the group past the groups", ext + 6, 9},
      {"more groups than pieces", ext + 5, 4},
  };
  for (const auto& a : alterations) {
    // A fresh copy each time, so that a refusal comes from this one alteration alone.
    Bytes d = parity;
    d[a.at] = a.value;
    EXPECT_EQ(ParseRepairDatagram(d).kind, RepairKind::kNone) << a.what;
  }
  // Even a single trailing byte is refused: the length has to match exactly, not merely suffice.
  Bytes longer = parity;
  longer.push_back(0);
  EXPECT_EQ(ParseRepairDatagram(longer).kind, RepairKind::kNone) << "parity past its pieces";
  // The block's own header and its first 800 frame bytes, which carry no extension bit.
  Bytes video(b.bytes.begin(), b.bytes.begin() + b.prefix + 800);
  EXPECT_EQ(ParseRepairDatagram(video).kind, RepairKind::kNone) << "a video datagram";
}

}  // namespace
}  // namespace net
