// Cutting frames into datagrams, and the round trip through validation and assembly.
#include "net/packetizer.h"
#include "codec/limits.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "net/datagram_parser.h"
#include "net/frame_assembler.h"
#include "net/packet_writer.h"
#include "net/wire_format.h"

namespace net {
namespace {

using Bytes = std::vector<uint8_t>;

// A header, name block and frame of the given length in one block, as the encoder leaves it.
struct EncodedFrame {
  Bytes block;
  // Where the frame begins in the block: 28 with a name, 12 when the name is empty.
  size_t prefix = 0;
  size_t length = 0;

  EncodedFrame(uint16_t sequence, bool key, size_t frameLength, const char* name)
      : block(kHeaderSize + kNameBlockSize + frameLength), length(frameLength) {
    prefix = kHeaderSize + *WriteVideoPacketHeader(block, {sequence, 77, 5}, name);
    for (size_t i = 0; i < frameLength; ++i) {
      // The i / 251 term keeps the pattern from repeating every 256 bytes, and the sequence makes
      // frames differ. In frame 40 the first slice begins with 40 and the second with 75, so
      // swapped slices show.
      block[prefix + i] = static_cast<uint8_t>((i * 131 + i / 251) ^ sequence);
    }
    EXPECT_TRUE(CompleteVideoPacketHeader(block, key, static_cast<uint32_t>(frameLength)));
  }
  // Stops at length, because with an empty name the block has 16 spare bytes behind the frame.
  Bytes Frame() const { return Bytes(block.begin() + prefix, block.begin() + prefix + length); }
  std::vector<Bytes> Datagrams() const {
    auto p = FramePacketizer::Create(block, prefix, length);
    EXPECT_TRUE(p.has_value());
    std::vector<Bytes> out;
    // One buffer serves every datagram; Write returns the bytes it filled, and only those are
    // copied out before the next call overwrites them.
    Bytes buf(kLargestDatagram);
    for (size_t k = 0; k < p->Count(); ++k) {
      const size_t n = p->Write(k, buf);
      EXPECT_GT(n, 0u);
      out.emplace_back(buf.begin(), buf.begin() + n);
    }
    return out;
  }
};

struct CutCase {
  size_t length;
  size_t count;
  size_t lastSlice;
};

// GoogleTest finds this by argument-dependent lookup and uses it to print the parameter; without
// it a failing case would show as raw bytes.
void PrintTo(const CutCase& c, std::ostream* os) {
  *os << c.length << " bytes";
}

class Cutting : public testing::TestWithParam<CutCase> {};

TEST_P(Cutting, CountSlicesAndIdenticalHeaders) {
  const CutCase& c = GetParam();
  SCOPED_TRACE(c.length);
  const EncodedFrame frame(9, true, c.length, "abc");
  // The free function and the packetizer must agree on the count, so each is held against the
  // table.
  EXPECT_EQ(DatagramCount(c.length), c.count);
  const std::vector<Bytes> datagrams = frame.Datagrams();
  ASSERT_EQ(datagrams.size(), c.count);
  Bytes joined;
  for (size_t k = 0; k < datagrams.size(); ++k) {
    const Bytes& d = datagrams[k];
    // Only the last slice may be shorter than the limit; for 1601 bytes the slices are 800, 800
    // and 1.
    const size_t slice = k + 1 == c.count ? c.lastSlice : kPayloadLimit;
    ASSERT_EQ(d.size(), 28 + slice) << "datagram " << k;
    // The prefix is the same in each datagram of a frame, so nothing in it tells a receiver which
    // slice it holds.
    EXPECT_TRUE(std::equal(d.begin(), d.begin() + 28, frame.block.begin())) << "datagram " << k;
    EXPECT_EQ(d[1], 0xA1) << "every datagram of a key frame carries the marker";
    joined.insert(joined.end(), d.begin() + 28, d.end());
  }
  EXPECT_EQ(joined, frame.Frame());
}

// The lengths sit on both sides of each cut: 800 still fits one datagram and 801 needs a second
// for one byte. 298400 is exactly 373 * 800, so no empty slice may follow, and an empty frame
// gives no datagram at all.
INSTANTIATE_TEST_SUITE_P(Lengths, Cutting,
                         testing::Values(CutCase{0, 0, 0}, CutCase{1, 1, 1}, CutCase{800, 1, 800},
                                         CutCase{801, 2, 1}, CutCase{1600, 2, 800},
                                         CutCase{1601, 3, 1}, CutCase{298400, 373, 800}));

TEST(Packetizer, GatherPartsPointIntoTheBlockWithoutCopying) {
  const EncodedFrame frame(1, false, 1601, "");
  const auto p = FramePacketizer::Create(frame.block, frame.prefix, frame.length);
  ASSERT_TRUE(p.has_value());
  const DatagramParts last = p->Parts(2);
  EXPECT_EQ(last.prefix.data(), frame.block.data());
  EXPECT_EQ(last.prefix.size(), 12u);
  EXPECT_EQ(last.slice.data(), frame.block.data() + 12 + 1600);
  EXPECT_EQ(last.slice.size(), 1u);
  // An index past the last slice gives empty parts, without even the prefix.
  EXPECT_EQ(p->Parts(3).size(), 0u);
}

TEST(Packetizer, RefusesBlocksThatDoNotHoldTheFrame) {
  Bytes block(12 + 100);
  // The block holds 112 bytes: 12 + 101 is one too many, while 12 + 100 below fits exactly.
  EXPECT_FALSE(FramePacketizer::Create(block, 12, 101).has_value());
  // 13 + 10 bytes would fit, so it is the prefix length itself that is refused here.
  EXPECT_FALSE(FramePacketizer::Create(block, 13, 10).has_value());
  // Even an empty frame needs its whole prefix in the block.
  EXPECT_FALSE(FramePacketizer::Create(std::span<const uint8_t>(block).first(11), 12, 0));
  EXPECT_TRUE(FramePacketizer::Create(block, 12, 100).has_value());
}

TEST(Packetizer, WriteRefusesAShortBufferAndWritesNothing) {
  const EncodedFrame frame(1, false, 900, "");
  const auto p = FramePacketizer::Create(frame.block, frame.prefix, frame.length);
  // One byte short of the first datagram, 12 + 800 = 812, yet ample for the second, 12 + 100 =
  // 112.
  Bytes small(811, 0xEE);
  EXPECT_EQ(p->Write(0, small), 0u);
  EXPECT_EQ(small, Bytes(811, 0xEE));
  EXPECT_EQ(p->Write(1, small), 112u);
  EXPECT_EQ(p->Write(2, small), 0u);
}

// What the receiving side makes of a frame's datagrams fed back in some order.
enum class Delivery { kInOrder, kLoseOne, kDuplicateOne, kSwapFirstTwo };

struct RoundTripCase {
  size_t length;
  Delivery delivery;
  Outcome last;    // outcome of the last datagram fed
  bool sameBytes;  // the assembled frame equals the sent one
};

void PrintTo(const RoundTripCase& c, std::ostream* os) {
  *os << c.length << " bytes, delivery " << static_cast<int>(c.delivery);
}

class PacketRoundTrip : public testing::TestWithParam<RoundTripCase> {};

TEST_P(PacketRoundTrip, CutThenAssembled) {
  const RoundTripCase& c = GetParam();
  SCOPED_TRACE(testing::Message() << c.length << " bytes, delivery " << int(c.delivery));
  Bytes frameBuf(kBufferSize);
  int32_t count = 0, lastSeq = 0, assemblingSeq = 0;
  FrameAssembler assembler(frameBuf, count, lastSeq, assemblingSeq, codec::kDecoderReadAheadBytes);

  const EncodedFrame frame(40, true, c.length, "sender");
  std::vector<Bytes> datagrams = frame.Datagrams();
  switch (c.delivery) {
    case Delivery::kInOrder:
      break;
    case Delivery::kLoseOne:
      datagrams.erase(datagrams.begin());
      break;
    case Delivery::kDuplicateOne:
      // The inserted value is an element of the same vector, which vector::insert has to handle
      // correctly.
      datagrams.insert(datagrams.begin(), datagrams[0]);
      break;
    case Delivery::kSwapFirstTwo:
      std::swap(datagrams[0], datagrams[1]);
      break;
  }
  Outcome last = Outcome::kDropped;
  for (size_t k = 0; k < datagrams.size(); ++k) {
    const auto view = ParseDatagram(datagrams[k]);
    ASSERT_TRUE(view.has_value()) << "datagram " << k;
    last = assembler.Insert(*view);
    // Completion must come with the last datagram and no earlier. For the doubled slice of the
    // 1601-byte frame the running totals are 800, 1600, 2400 and 2401: they step over 1601 without
    // meeting it, so the frame stays kept.
    if (k + 1 < datagrams.size()) {
      EXPECT_EQ(last, Outcome::kKept) << "datagram " << k;
    }
  }
  EXPECT_EQ(last, c.last) << OutcomeName(last);
  const auto assembled = assembler.Frame();
  // Compared with the flag rather than simply expected equal, so the cases that should go wrong
  // must really yield different bytes.
  EXPECT_EQ(Bytes(assembled.begin(), assembled.end()) == frame.Frame(), c.sameBytes);
}

INSTANTIATE_TEST_SUITE_P(
    Table, PacketRoundTrip,
    testing::Values(RoundTripCase{1, Delivery::kInOrder, Outcome::kFrameComplete, true},
                    RoundTripCase{799, Delivery::kInOrder, Outcome::kFrameComplete, true},
                    RoundTripCase{800, Delivery::kInOrder, Outcome::kFrameComplete, true},
                    RoundTripCase{801, Delivery::kInOrder, Outcome::kFrameComplete, true},
                    RoundTripCase{1600, Delivery::kInOrder, Outcome::kFrameComplete, true},
                    RoundTripCase{65536, Delivery::kInOrder, Outcome::kFrameComplete, true},
                    // A lost or doubled datagram leaves the frame short of or past its
                    // length: it never completes.
                    RoundTripCase{65536, Delivery::kLoseOne, Outcome::kKept, false},
                    RoundTripCase{1601, Delivery::kDuplicateOne, Outcome::kKept, false},
                    // No fragment offset: reordered slices complete, in the wrong order.
                    RoundTripCase{1600, Delivery::kSwapFirstTwo, Outcome::kFrameComplete, false}));

TEST(PacketRoundTrip, EmptyFrameSendsNothingAndTheNextFrameShowsAGap) {
  Bytes frameBuf(kBufferSize);
  int32_t count = 0, lastSeq = 0, assemblingSeq = 0;
  FrameAssembler assembler(frameBuf, count, lastSeq, assemblingSeq, codec::kDecoderReadAheadBytes);
  // The loop keeps the returned vector alive, and its datagrams are copies, so they outlast the
  // temporary EncodedFrame.
  for (const Bytes& d : EncodedFrame(1, true, 500, "").Datagrams()) {
    ASSERT_EQ(assembler.Insert(*ParseDatagram(d)), Outcome::kFrameComplete);
  }
  EXPECT_TRUE(EncodedFrame(2, false, 0, "").Datagrams().empty());
  const auto third = EncodedFrame(3, false, 500, "").Datagrams();
  ASSERT_EQ(third.size(), 1u);
  // Frame 3 arrives whole in its single datagram but is a delta frame, and frame 2 was never seen,
  // so it is discarded and lastSeq goes back to 0.
  EXPECT_EQ(assembler.Insert(*ParseDatagram(third[0])), Outcome::kFrameDiscarded);
  EXPECT_EQ(lastSeq, 0);
}

}  // namespace
}  // namespace net
