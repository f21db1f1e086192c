// Rebuilding frames from parity beside the assembler, as the receiving flow does it: each
// single loss of a group rebuilt, pieces that came out of order or twice put right, and a
// frame handed out only when it is the sender's to the byte. Frames and losses are drawn
// with fixed seeds.
#include "net/frame_repair.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "codec/limits.h"
#include "net/datagram_parser.h"
#include "net/frame_assembler.h"
#include "net/packet_writer.h"
#include "net/packetizer.h"

namespace net {
namespace {

using Bytes = std::vector<uint8_t>;

// One frame as a sender puts it on the wire: its parity datagrams and its pieces.
struct Sent {
  Bytes frame;
  std::vector<Bytes> parity;
  std::vector<Bytes> pieces;  // whole datagrams
};

Sent SendFrame(size_t length, int overhead, uint16_t seq, bool key, uint32_t seed) {
  Sent s;
  Bytes block(kHeaderSize + length);
  EXPECT_TRUE(WriteVideoPacketHeader(block, {seq, 800u * seq, 1}, ""));
  EXPECT_TRUE(CompleteVideoPacketHeader(block, key, static_cast<uint32_t>(length)));
  std::mt19937 random(seed);
  for (size_t i = kHeaderSize; i < block.size(); ++i) block[i] = static_cast<uint8_t>(random());
  s.frame.assign(block.begin() + kHeaderSize, block.end());
  const auto cut = FramePacketizer::Create(block, kHeaderSize, length);
  std::vector<uint32_t> checks;
  for (size_t k = 0; k < cut->Count(); ++k) {
    checks.push_back(Crc32(cut->Parts(k).slice));
    Bytes d(kLargestDatagram);
    d.resize(cut->Write(k, d));
    s.pieces.push_back(std::move(d));
  }
  const size_t groups = ParityGroupCount(cut->Count(), overhead);
  for (size_t g = 0; g < groups; ++g) {
    Bytes d(kMaxParityDatagram);
    d.resize(WriteParityDatagram(d, block, kHeaderSize, length, groups, g, checks, Crc32(s.frame)));
    s.parity.push_back(std::move(d));
  }
  return s;
}

// A receiving control's assembler and repair, fed as the receiving flow feeds them.
class Receiver {
 public:
  Receiver() : frame_(kBufferSize) {
    EXPECT_TRUE(AllocateRepair(repair_));
    last_ = 1;  // synchronised
  }

  FrameAssembler Assembler() {
    return FrameAssembler(frame_, bytes_, last_, assembling_, codec::kDecoderReadAheadBytes);
  }
  void Parity(const Bytes& d) {
    const RepairDatagram r = ParseRepairDatagram(d);
    ASSERT_EQ(r.kind, RepairKind::kParity);
    FrameRepair(repair_).TakeParity(r.parity, d);
  }
  Outcome Piece(const Bytes& d) {
    const auto view = ParseDatagram(d);
    EXPECT_TRUE(view.has_value());
    const uint32_t offset = view->sequence == assembling_ ? static_cast<uint32_t>(bytes_) : 0;
    FrameAssembler a = Assembler();
    const Outcome o = a.Insert(*view);
    if (o == Outcome::kKept || o == Outcome::kFrameComplete) {
      FrameRepair(repair_).NotePiece(view->sequence, offset, view->payload);
    }
    return o;
  }
  // What the flow does once everything that came has been read.
  std::optional<Bytes> Rebuilt(uint16_t seq) {
    FrameRepair repair(repair_);
    FrameAssembler a = Assembler();
    const auto r = repair.Rebuild(seq, a.Frame());
    if (!r) return std::nullopt;
    rebuilt_ = r->piecesRebuilt;
    return Bytes(r->frame.begin(), r->frame.end());
  }
  bool Matches(uint16_t seq) {
    FrameAssembler a = Assembler();
    return FrameRepair(repair_).Matches(seq, a.Frame());
  }
  Bytes Assembled() {
    FrameAssembler a = Assembler();
    return Bytes(a.Frame().begin(), a.Frame().end());
  }
  size_t rebuilt() const { return rebuilt_; }
  int32_t lastSeq() const { return last_; }

 private:
  Bytes frame_;
  int32_t bytes_ = 0;
  int32_t last_ = 0;
  int32_t assembling_ = 0;
  state::RepairState repair_;
  size_t rebuilt_ = 0;
};

TEST(NetFrameRepair, EverySingleLossIsRebuiltToTheFrameSent) {
  for (size_t length : {1u, 800u, 1601u, 4000u, 10400u, 48000u}) {
    const Sent s = SendFrame(length, 20, 2, false, static_cast<uint32_t>(length));
    for (size_t lost = 0; lost < s.pieces.size(); ++lost) {
      SCOPED_TRACE(testing::Message() << length << " bytes, piece " << lost << " lost");
      Receiver r;
      for (const Bytes& p : s.parity) r.Parity(p);
      for (size_t k = 0; k < s.pieces.size(); ++k) {
        if (k != lost) {
          EXPECT_EQ(r.Piece(s.pieces[k]), Outcome::kKept);
        }
      }
      const auto frame = r.Rebuilt(2);
      ASSERT_TRUE(frame.has_value());
      EXPECT_EQ(*frame, s.frame);
      EXPECT_EQ(r.rebuilt(), 1u);
      FrameAssembler a = r.Assembler();
      EXPECT_EQ(a.CompleteRebuilt(*frame, 2, false), Outcome::kFrameComplete);
      EXPECT_EQ(r.Assembled(), s.frame);
      EXPECT_EQ(r.lastSeq(), 2);
    }
  }
}

TEST(NetFrameRepair, OneLossPerGroupAtFixedSeedsAndNoMore) {
  std::mt19937 random(21);
  for (int trial = 0; trial < 40; ++trial) {
    const size_t length = 800 * (5 + random() % 60) + random() % 800;
    const Sent s = SendFrame(length, 20, 7, true, random());
    const size_t groups = s.parity.size();
    // Lose one piece in each of some groups, and in one trial out of four a second piece of a
    // group that lost one already.
    std::vector<bool> lost(s.pieces.size(), false);
    bool second = false;
    for (size_t g = 0; g < groups; ++g) {
      const size_t members = GroupPieceCount(s.pieces.size(), groups, g);
      if (random() % 2) lost[g + groups * (random() % members)] = true;
    }
    if (trial % 4 == 3 && s.pieces.size() >= 2 * groups) {
      lost[0] = true;
      lost[groups] = true;
      second = true;
    }
    SCOPED_TRACE(testing::Message() << "trial " << trial << ", " << length << " bytes");
    Receiver r;
    for (const Bytes& p : s.parity) r.Parity(p);
    for (size_t k = 0; k < s.pieces.size(); ++k) {
      if (!lost[k]) r.Piece(s.pieces[k]);
    }
    const auto frame = r.Rebuilt(7);
    const size_t losses = static_cast<size_t>(std::count(lost.begin(), lost.end(), true));
    if (second) {
      EXPECT_FALSE(frame.has_value()) << "two losses in one group";
    } else if (losses > 0) {
      ASSERT_TRUE(frame.has_value());
      EXPECT_EQ(*frame, s.frame);
      EXPECT_EQ(r.rebuilt(), losses);
    }
  }
}

TEST(NetFrameRepair, PiecesOutOfOrderOrTwiceArePutRight) {
  const Sent s = SendFrame(9000, 20, 2, false, 5);
  std::mt19937 random(3);
  for (int trial = 0; trial < 10; ++trial) {
    std::vector<size_t> order(s.pieces.size());
    for (size_t k = 0; k < order.size(); ++k) order[k] = k;
    std::shuffle(order.begin(), order.end(), random);
    Receiver r;
    for (const Bytes& p : s.parity) r.Parity(p);
    Outcome last = Outcome::kKept;
    for (size_t k : order) last = r.Piece(s.pieces[k]);
    // Whole in arrival order, but not the sender's frame until put right.
    ASSERT_EQ(last, Outcome::kFrameComplete);
    EXPECT_NE(r.Assembled(), s.frame);
    EXPECT_FALSE(r.Matches(2));
    const auto frame = r.Rebuilt(2);
    ASSERT_TRUE(frame.has_value());
    EXPECT_EQ(*frame, s.frame);
    EXPECT_EQ(r.rebuilt(), 0u);
  }
  // A piece that came twice and one that was lost: the lost one is rebuilt.
  Receiver r;
  for (const Bytes& p : s.parity) r.Parity(p);
  for (size_t k = 0; k < s.pieces.size(); ++k) {
    if (k == 4) continue;
    r.Piece(s.pieces[k]);
    if (k == 2) r.Piece(s.pieces[k]);
  }
  const auto frame = r.Rebuilt(2);
  ASSERT_TRUE(frame.has_value());
  EXPECT_EQ(*frame, s.frame);
  // In order and whole: the frame is the sender's as it is.
  Receiver inOrder;
  for (const Bytes& p : s.parity) inOrder.Parity(p);
  for (const Bytes& p : s.pieces) inOrder.Piece(p);
  EXPECT_TRUE(inOrder.Matches(2));
}

TEST(NetFrameRepair, AWrongPieceIsNeverSplicedIn) {
  const Sent s = SendFrame(8000, 20, 4, false, 11);
  const Sent other = SendFrame(8000, 20, 4, false, 12);  // same number, other bytes
  {
    // A piece of another frame in the place of one that was lost.
    Receiver r;
    for (const Bytes& p : s.parity) r.Parity(p);
    for (size_t k = 0; k < s.pieces.size(); ++k) r.Piece(k == 3 ? other.pieces[3] : s.pieces[k]);
    EXPECT_FALSE(r.Matches(4));
    EXPECT_FALSE(r.Rebuilt(4).has_value());
  }
  {
    // The same, with another piece lost too: nothing can be made.
    Receiver r;
    for (const Bytes& p : s.parity) r.Parity(p);
    for (size_t k = 0; k < s.pieces.size(); ++k) {
      if (k != 5) r.Piece(k == 3 ? other.pieces[3] : s.pieces[k]);
    }
    EXPECT_FALSE(r.Rebuilt(4).has_value());
  }
  {
    // The parity of one group lost, and two of that group's pieces swapped: no parity says
    // where they go, and the frame's check refuses the order they came in.
    ASSERT_GE(s.parity.size(), 2u);
    const size_t groups = s.parity.size();
    Receiver r;
    r.Parity(s.parity[1]);
    for (size_t g = 2; g < groups; ++g) r.Parity(s.parity[g]);
    std::vector<size_t> order(s.pieces.size());
    for (size_t k = 0; k < order.size(); ++k) order[k] = k;
    std::swap(order[0], order[groups]);  // both of group 0
    for (size_t k : order) r.Piece(s.pieces[k]);
    EXPECT_FALSE(r.Rebuilt(4).has_value());
  }
  {
    // Parity of another frame under the same number: nothing of it is used for this one.
    Receiver r;
    for (const Bytes& p : other.parity) r.Parity(p);
    for (size_t k = 0; k + 1 < s.pieces.size(); ++k) r.Piece(s.pieces[k]);
    EXPECT_FALSE(r.Rebuilt(4).has_value());
  }
}

TEST(NetFrameRepair, AGroupWhoseParityWasLostStillCompletesInOrder) {
  const Sent s = SendFrame(8000, 20, 6, false, 13);
  ASSERT_GE(s.parity.size(), 2u);
  Receiver r;
  r.Parity(s.parity[1]);  // group 0's parity lost
  for (size_t k = 0; k < s.pieces.size(); ++k) {
    if (k != 1) r.Piece(s.pieces[k]);  // a piece of group 1 lost
  }
  const auto frame = r.Rebuilt(6);
  ASSERT_TRUE(frame.has_value());
  EXPECT_EQ(*frame, s.frame);
}

TEST(NetFrameRepair, ARebuiltFrameAfterALostOneIsDiscardedAsAnyIs) {
  const Sent s = SendFrame(3000, 50, 9, false, 14);
  Receiver r;  // synchronised at 1: frame 9 follows a gap
  for (const Bytes& p : s.parity) r.Parity(p);
  for (size_t k = 1; k < s.pieces.size(); ++k) r.Piece(s.pieces[k]);
  const auto frame = r.Rebuilt(9);
  ASSERT_TRUE(frame.has_value());
  FrameAssembler a = r.Assembler();
  EXPECT_EQ(a.CompleteRebuilt(*frame, 9, false), Outcome::kFrameDiscarded);
  EXPECT_EQ(r.lastSeq(), 0);
  // Not synchronised now: only a key frame is taken.
  EXPECT_EQ(a.CompleteRebuilt(*frame, 10, false), Outcome::kDropped);
  EXPECT_EQ(a.CompleteRebuilt(*frame, 10, true), Outcome::kFrameComplete);
  EXPECT_EQ(r.lastSeq(), 10);
}

TEST(NetFrameRepair, MangledParityAndPiecesNeverGiveAnotherFrame) {
  // Fixed seed: bytes of parity and pieces flipped, datagrams cut, dropped, repeated and
  // mixed up; whatever comes out of a rebuild is the frame sent, and nothing is read or
  // written outside the buffers (the sanitizer build runs this too).
  std::mt19937 random(77);
  for (int trial = 0; trial < 300; ++trial) {
    const size_t length = 1 + random() % 20000;
    const Sent s = SendFrame(length, 10 + static_cast<int>(random() % 90), 2, false, random());
    std::vector<Bytes> parity = s.parity;
    std::vector<Bytes> pieces = s.pieces;
    for (Bytes& d : parity) {
      if (random() % 4 == 0) d[random() % d.size()] ^= static_cast<uint8_t>(1 + random() % 255);
      if (random() % 8 == 0) d.resize(random() % d.size());
    }
    for (Bytes& d : pieces) {
      if (random() % 10 == 0) d[kHeaderSize + random() % (d.size() - kHeaderSize)] ^= 0x40;
    }
    std::shuffle(pieces.begin(), pieces.end(), random);
    if (!pieces.empty() && random() % 2) pieces.erase(pieces.begin());
    if (!pieces.empty() && random() % 3 == 0) pieces.push_back(pieces.front());
    Receiver r;
    for (const Bytes& p : parity) {
      const RepairDatagram d = ParseRepairDatagram(p);
      if (d.kind == RepairKind::kParity) r.Parity(p);
    }
    for (const Bytes& p : pieces) r.Piece(p);
    const auto frame = r.Rebuilt(2);
    if (frame) {
      EXPECT_EQ(*frame, s.frame) << "trial " << trial;
    }
  }
}

}  // namespace
}  // namespace net
