// Assembly as sequences of (datagram, expected outcome, state after).
#include "net/frame_assembler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "codec/limits.h"
#include "net/wire_format.h"

namespace net {
namespace {

using Bytes = std::vector<uint8_t>;
using enum Outcome;

// Feeds hand-made datagrams to FrameAssembler::Insert and checks the outcome, the frame buffer and
// three integers that the caller owns and the assembler updates in place. A table of scenarios
// covers key frame waits, gaps, repeats, the ceiling and payloads that do not fit. Separate tests
// cover the bytes left behind a frame, the largest frame that completes, and two assemblers
// sharing sequence values. Order matters everywhere: each Insert starts from the integers and
// buffer the one before it left.
struct State {
  // Bytes gathered for the frame being assembled. A datagram with a new number starts it afresh,
  // and meeting the ceiling puts it back to 0.
  int32_t count;
  // 0 doubles as "not synchronised": a gap sets it, and from then on non-key datagrams are
  // dropped. A completed frame numbered 0 therefore also leaves the receiver waiting for a key
  // frame.
  int32_t lastSeq;
  // Moves as soon as a datagram of another frame is taken, before that frame is complete; a
  // datagram dropped in the key frame wait or for want of room leaves it alone.
  int32_t assemblingSeq;
  bool operator==(const State&) const = default;
};

// Lets gtest print a readable state when the comparison in Sequence fails. It is found by
// argument-dependent lookup, so it has to stay in the same namespace as State.
std::ostream& operator<<(std::ostream& os, const State& s) {
  return os << "{count " << s.count << ", nLastSeq " << s.lastSeq << ", nAssemblingSeq "
            << s.assemblingSeq << "}";
}

struct Step {
  uint16_t seq;
  // Set for a key frame, the only kind taken while lastSeq is 0.
  bool marker;
  // The w of the table: a frame completes when the count equals it exactly. With w = 1601, counts
  // of 800, 1600 and 2400 are kept, and 2401 has passed it and is kept too.
  uint32_t lengthWord;
  size_t payload;  // bytes of payload
  Outcome outcome;
  // Compared in full after every step, dropped datagrams included, so a drop that disturbs the
  // state fails the test.
  State after;
};

struct Scenario {
  const char* label;
  // Lets a scenario begin in the middle of a stream. Starting at 297951 bytes, one 800-byte
  // datagram is kept and gives 298751; the next meets the ceiling and returns the count to 0,
  // without hundreds of steps to get there.
  State start;
  std::vector<Step> steps;
  // The last scenario sets 900, so that a payload of 901 bytes does not fit and one of 900 fills
  // the buffer exactly.
  size_t bufferSize = kBufferSize;
};

// As a length word this is far above any count reached here, so an empty datagram carrying it is
// kept with a count of 0. A length word of 0 with no payload completes at once, since 0 equals 0.
constexpr uint32_t kKeepAliveWord = 0x0DF0FECA;  // source id 0xCAFEF00D sent low byte first

// clang-format off
const Scenario kScenarios[] = {
  {"waiting for a key frame", {0, 0, 0}, {
    // seq  M      w     payload  outcome          state after
    {5,  false,  100,  100,  kDropped,       {0, 0, 0}},
    {6,  false,  100,  100,  kDropped,       {0, 0, 0}},
    {7,  true,   100,  100,  kFrameComplete, {100, 7, 7}},
    {8,  false,  100,  100,  kFrameComplete, {100, 8, 8}},
  }},
  {"completion over three datagrams", {0, 0, 0}, {
    {7,  true,   1601, 800,  kKept,          {800, 0, 7}},
    {7,  true,   1601, 800,  kKept,          {1600, 0, 7}},
    {7,  true,   1601, 1,    kFrameComplete, {1601, 7, 7}},
  }},
  {"lost datagram, gap, discards until the next key frame", {0, 0, 0}, {
    {1,  true,   800,  800,  kFrameComplete, {800, 1, 1}},
    {2,  false,  1600, 800,  kKept,          {800, 1, 2}},   // its second datagram is lost
    {3,  false,  800,  800,  kFrameDiscarded,{800, 0, 3}},   // gap: 3 follows 1
    {4,  false,  800,  800,  kDropped,       {800, 0, 3}},   // not synchronised
    {5,  true,   900,  800,  kKept,          {800, 0, 5}},
    {5,  true,   900,  100,  kFrameComplete, {900, 5, 5}},
  }},
  {"65535 then 0 is a gap", {10, 65534, 65534}, {
    {65535, false, 10, 10,   kFrameComplete, {10, 65535, 65535}},
    {0,  false,  10,   10,   kFrameDiscarded,{10, 0, 0}},
    {1,  false,  10,   10,   kDropped,       {10, 0, 0}},
    {2,  true,   10,   10,   kFrameComplete, {10, 2, 2}},
  }},
  {"65535 then key frame 0", {10, 65534, 65534}, {
    {65535, false, 10, 10,   kFrameComplete, {10, 65535, 65535}},
    {0,  true,   10,   10,   kFrameComplete, {10, 0, 0}},
    {1,  false,  10,   10,   kDropped,       {10, 0, 0}},
  }},
  {"a frame numbered 0 leaves the receiver unsynchronised", {0, 0, 0}, {
    {0,  true,   20,   20,   kFrameComplete, {20, 0, 0}},
    {1,  false,  20,   20,   kDropped,       {20, 0, 0}},
    {2,  true,   20,   20,   kFrameComplete, {20, 2, 2}},
  }},
  {"a repeated datagram pushes the count past w", {0, 0, 0}, {
    {3,  true,   1601, 800,  kKept,          {800, 0, 3}},
    {3,  true,   1601, 800,  kKept,          {1600, 0, 3}},  // the repeat
    {3,  true,   1601, 800,  kKept,          {2400, 0, 3}},
    {3,  true,   1601, 1,    kKept,          {2401, 0, 3}},  // past w: never completes
    {4,  true,   50,   50,   kFrameComplete, {50, 4, 4}},
  }},
  {"a frame cut into short datagrams completes", {0, 0, 0}, {
    {6,  true,   1100, 500,  kKept,          {500, 0, 6}},
    {6,  true,   1100, 100,  kKept,          {600, 0, 6}},
    {6,  true,   1100, 1,    kKept,          {601, 0, 6}},
    {6,  true,   1100, 499,  kFrameComplete, {1100, 6, 6}},
    {7,  false,  799,  799,  kFrameComplete, {799, 7, 7}},
  }},
  {"reordered datagrams complete out of order; the decoder judges them", {0, 4, 4}, {
    {5,  false,  1700, 100,  kKept,          {100, 4, 5}},   // the last came first
    {5,  false,  1700, 800,  kKept,          {900, 4, 5}},
    {5,  false,  1700, 800,  kFrameComplete, {1700, 5, 5}},
  }},
  {"a cut datagram leaves its frame short; the next frame shows the gap", {0, 4, 4}, {
    {5,  false,  1700, 800,  kKept,          {800, 4, 5}},
    {5,  false,  1700, 300,  kKept,          {1100, 4, 5}},  // cut from 800
    {5,  false,  1700, 100,  kKept,          {1200, 4, 5}},
    {6,  false,  100,  100,  kFrameDiscarded,{100, 0, 6}},   // gap: 6 follows 4
    {7,  false,  100,  100,  kDropped,       {100, 0, 6}},   // not synchronised
  }},
  {"a KeepAlivePacket with name block starts an empty frame", {0, 0, 0}, {
    {1,  true,   800,  800,  kFrameComplete, {800, 1, 1}},
    {2,  false,  1600, 800,  kKept,          {800, 1, 2}},
    {3,  true,   kKeepAliveWord, 0, kKept,   {0, 1, 3}},     // abandons frame 2
    {2,  false,  1600, 800,  kKept,          {800, 1, 2}},   // frame 2 again, half of it
  }},
  {"a KeepAlivePacket of a process without capture completes an empty frame", {100, 7, 7}, {
    {0,  true,   0,    0,    kFrameComplete, {0, 0, 0}},
  }},
  {"at the ceiling the datagram is dropped and the count returns to 0", {297952, 1, 2}, {
    {2,  false,  400000, 800, kDropped,      {0, 1, 2}},
    {2,  false,  400000, 800, kKept,         {800, 1, 2}},
  }},
  {"just below the ceiling the datagram is kept", {297951, 1, 2}, {
    {2,  false,  400000, 800, kKept,         {298751, 1, 2}},
    {2,  false,  400000, 800, kDropped,      {0, 1, 2}},
  }},
  {"ceiling test comes before the key frame wait", {297952, 0, 9}, {
    {9,  false,  10,   10,   kDropped,       {0, 0, 9}},
  }},
  {"unsynchronised non-key datagram touches nothing", {100, 0, 5}, {
    {6,  false,  100,  100,  kDropped,       {100, 0, 5}},
  }},
  {"a payload that does not fit is dropped, state unchanged", {297000, 1, 2}, {
    {2,  false,  400000, 5000, kDropped,     {297000, 1, 2}},
    {2,  false,  400000, 3000, kKept,        {300000, 1, 2}},  // fills the buffer exactly
    {2,  false,  400000, 1,    kDropped,     {0, 1, 2}},       // ceiling
  }},
  {"a new frame that does not fit is dropped before it starts", {100, 1, 2}, {
    {3,  true,   900,  901,  kDropped,       {100, 1, 2}},
    {3,  true,   900,  900,  kFrameComplete, {900, 3, 3}},
  }, 900},
};
// clang-format on

void PrintTo(const Scenario& s, std::ostream* os) {
  *os << s.label;
}

class Assembly : public testing::TestWithParam<Scenario> {};

// Runs one scenario on a single assembler. Mismatches in a step use EXPECT, so the remaining steps
// still run and show how the state went on.
TEST_P(Assembly, Sequence) {
  const Scenario& sc = GetParam();
  SCOPED_TRACE(sc.label);
  // Guard bytes on both sides of the buffer catch a write past it.
  constexpr size_t kGuard = 64;
  Bytes storage(sc.bufferSize + 2 * kGuard, 0xEE);
  std::span<uint8_t> buf(storage.data() + kGuard, sc.bufferSize);
  // A copy, because the table is const and the assembler writes to these fields through the
  // references it is given.
  State state = sc.start;
  FrameAssembler assembler(buf, state.count, state.lastSeq, state.assemblingSeq,
                           codec::kDecoderReadAheadBytes);

  for (size_t i = 0; i < sc.steps.size(); ++i) {
    const Step& step = sc.steps[i];
    SCOPED_TRACE(testing::Message() << "step " << i);
    // Filled with the step number plus one. The scenarios have at most six steps, so no payload
    // byte equals the 0xEE of the guards and a stray write shows.
    const Bytes payload(step.payload, static_cast<uint8_t>(i + 1));
    DatagramView d;
    d.sequence = step.seq;
    d.marker = step.marker;
    d.lengthWord = step.lengthWord;
    d.payload = payload;
    const Outcome outcome = assembler.Insert(d);
    EXPECT_EQ(outcome, step.outcome)
        << OutcomeName(outcome) << " instead of " << OutcomeName(step.outcome);
    EXPECT_EQ(state, step.after);
  }
  for (size_t g = 0; g < kGuard; ++g) {
    ASSERT_EQ(storage[g], 0xEE) << "written before the buffer";
    ASSERT_EQ(storage[kGuard + sc.bufferSize + g], 0xEE) << "written past the buffer";
  }
}

// Names these tests Table/Assembly, which keeps them apart from the plain Assembly tests below
// when filtering.
INSTANTIATE_TEST_SUITE_P(Table, Assembly, testing::ValuesIn(kScenarios));

DatagramView View(uint16_t seq, bool marker, uint32_t w, std::span<const uint8_t> payload) {
  DatagramView d;
  d.sequence = seq;
  d.marker = marker;
  d.lengthWord = w;
  d.payload = payload;
  return d;
}

TEST(Assembly, CompleteFrameHoldsThePayloadsInArrivalOrderAndTheReadAheadBehindItIsZero) {
  // A non-zero filler, so that bytes the assembler cleared can be told from bytes it did not
  // touch.
  Bytes buf(kBufferSize, 0x77);  // what a given-up frame could have left
  int32_t count = 0, lastSeq = 0, assemblingSeq = 0;
  FrameAssembler a(buf, count, lastSeq, assemblingSeq, codec::kDecoderReadAheadBytes);
  const Bytes first(800, 1), second(5, 2);
  ASSERT_EQ(a.Insert(View(4, true, 805, first)), kKept);
  ASSERT_EQ(a.Insert(View(4, true, 805, second)), kFrameComplete);
  Bytes expected = first;
  expected.insert(expected.end(), second.begin(), second.end());
  EXPECT_EQ(Bytes(a.Frame().begin(), a.Frame().end()), expected);
  for (size_t i = 805; i < 805 + codec::kDecoderReadAheadBytes; ++i) {
    ASSERT_EQ(buf[i], 0) << "read-ahead byte " << i;
  }
  // The first byte after the cleared stretch. It pins the upper bound, as the loop above pins the
  // zeros from 805 on.
  EXPECT_EQ(buf[805 + codec::kDecoderReadAheadBytes], 0x77) << "only the read-ahead is cleared";
}

TEST(Assembly, ANewFrameClearsWhatTheLastOneLeft) {
  Bytes buf(kBufferSize, 0);
  int32_t count = 0, lastSeq = 0, assemblingSeq = 0;
  FrameAssembler a(buf, count, lastSeq, assemblingSeq, codec::kDecoderReadAheadBytes);
  // The temporary vector lives until the end of the full expression, so its bytes are still there
  // while Insert reads them.
  ASSERT_EQ(a.Insert(View(4, true, 3000, Bytes(800, 1))), kKept);
  ASSERT_EQ(a.Insert(View(4, true, 3000, Bytes(800, 1))), kKept);  // 1600 of 3000, then lost
  const Bytes next(10, 9);
  ASSERT_EQ(a.Insert(View(5, true, 10, next)), kFrameComplete);
  EXPECT_EQ(Bytes(a.Frame().begin(), a.Frame().end()), next);
  // Frame 4 left ones in bytes 0 to 1599. Frame 5 overwrites only the first 10, so the rest must
  // have been zeroed.
  EXPECT_TRUE(std::all_of(buf.begin() + 10, buf.end(), [](uint8_t b) { return b == 0; }));
}

// Frames cut into 800-byte datagrams: 298400 bytes (373 datagrams) complete; a larger one
// never does, its 374th datagram meeting the ceiling.
struct LargeFrameCase {
  uint32_t length;
  Outcome lastOutcome;
  size_t datagrams;
  // The whole length when the last datagram completes the frame, 0 when it meets the ceiling.
  int32_t countAfter;
};

void PrintTo(const LargeFrameCase& c, std::ostream* os) {
  *os << c.length << " bytes";
}

class LargeFrame : public testing::TestWithParam<LargeFrameCase> {};

// The ceiling looks at the count before a datagram is added. The 373rd finds 372 * 800 = 297600,
// below 297952, and brings it to 298400; a 374th finds 298400 and is dropped.
TEST_P(LargeFrame, CompletesOnlyUpToTheCeiling) {
  const LargeFrameCase& c = GetParam();
  Bytes buf(kBufferSize);
  int32_t count = 0, lastSeq = 1, assemblingSeq = 1;
  FrameAssembler a(buf, count, lastSeq, assemblingSeq, codec::kDecoderReadAheadBytes);
  const Bytes slice(800, 9);
  Outcome outcome = kDropped;
  for (size_t k = 0; k < c.datagrams; ++k) {
    // The inner min keeps the unsigned subtraction from wrapping if k * 800 passes the length. For
    // 298401 bytes and k = 373, 298401 - 298400 leaves a last slice of 1 byte.
    const size_t left = c.length - std::min<size_t>(c.length, k * 800);
    outcome = a.Insert(View(2, true, c.length,
                            std::span<const uint8_t>(slice).first(std::min<size_t>(800, left))));
    // Every datagram but the last must be kept, so completing or hitting the ceiling too early
    // fails here with its index.
    if (k + 1 < c.datagrams) {
      ASSERT_EQ(outcome, kKept) << "datagram " << k;
    }
  }
  EXPECT_EQ(outcome, c.lastOutcome) << OutcomeName(outcome);
  EXPECT_EQ(count, c.countAfter);
}

INSTANTIATE_TEST_SUITE_P(Table, LargeFrame,
                         testing::Values(LargeFrameCase{298400, kFrameComplete, 373, 298400},
                                         LargeFrameCase{298401, kDropped, 374, 0}));

TEST(Assembly, TwoAssemblersOverOneSharedStateActAsOne) {
  // Two receiving controls: own buffers and counts, one pair of sequence values.
  Bytes bufA(kBufferSize), bufB(kBufferSize);
  // Both assemblers refer to the same lastSeq and assemblingSeq, so what one writes the other sees
  // on its next Insert.
  int32_t countA = 0, countB = 0, lastSeq = 0, assemblingSeq = 0;
  FrameAssembler a(bufA, countA, lastSeq, assemblingSeq, codec::kDecoderReadAheadBytes);
  FrameAssembler b(bufB, countB, lastSeq, assemblingSeq, codec::kDecoderReadAheadBytes);
  const Bytes half(800, 3);
  ASSERT_EQ(a.Insert(View(1, true, 1600, half)), kKept);
  // B sees the second half of the same frame: same sequence number, so no new frame for
  // B's buffer, and its own count is short of w.
  EXPECT_EQ(b.Insert(View(1, true, 1600, half)), kKept);
  EXPECT_EQ(countA, 800);
  // 1600 bytes have arrived in all, but each count holds only its own 800, so neither assembler
  // completes the frame.
  EXPECT_EQ(countB, 800);
  EXPECT_EQ(assemblingSeq, 1);
}

}  // namespace
}  // namespace net
