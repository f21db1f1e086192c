// Replays the fuzz seed corpus through the fuzz entry point (built with g++ here; the
// libFuzzer build runs it with clang). The corpus is written to disk and read back, as
// the fuzz stage does, and must reach every verdict of validation and assembly.
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "net/wire_format.h"
#include "tests/fuzz/datagram_fuzz.h"
#include "tests/fuzz/fuzz_input.h"
#include "tests/fuzz/guarded_buffer.h"
#include "tests/fuzz/seed_corpus.h"

namespace net::fuzz {
namespace {

using Bytes = std::vector<uint8_t>;

Bytes ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void Add(FuzzStats& total, const FuzzStats& s) {
  for (size_t i = 0; i < total.drops.size(); ++i) total.drops[i] += s.drops[i];
  for (size_t i = 0; i < total.outcomes.size(); ++i) total.outcomes[i] += s.outcomes[i];
  for (size_t i = 0; i < total.assemblyDrops.size(); ++i) {
    total.assemblyDrops[i] += s.assemblyDrops[i];
  }
  total.datagrams += s.datagrams;
  total.longestAccepted = std::max(total.longestAccepted, s.longestAccepted);
  total.cutShort = total.cutShort || s.cutShort;
}

TEST(NetFuzzReplay, SeedCorpusRunsCleanAndCoversEveryVerdict) {
  const auto dir =
      std::filesystem::path(testing::TempDir()) / ("velmora-seeds-" + std::to_string(::getpid()));
  ASSERT_TRUE(WriteSeedCorpus(dir.string()));
  FuzzStats total;
  size_t files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    const Bytes input = ReadFile(entry.path());
    ASSERT_FALSE(input.empty()) << entry.path();
    Add(total, RunDatagramFuzzInput(input.data(), input.size()));
    ++files;
  }
  std::filesystem::remove_all(dir);
  EXPECT_EQ(files, BuildSeedCorpus().size());
  for (size_t i = 0; i < total.drops.size(); ++i) {
    EXPECT_GT(total.drops[i], 0u) << DropReasonName(static_cast<DropReason>(i));
  }
  for (size_t i = 0; i < total.outcomes.size(); ++i) {
    EXPECT_GT(total.outcomes[i], 0u) << OutcomeName(static_cast<Outcome>(i));
  }
  for (size_t i = 1; i < total.assemblyDrops.size(); ++i) {
    EXPECT_GT(total.assemblyDrops[i], 0u) << AssemblyDropName(static_cast<AssemblyDrop>(i));
  }
  EXPECT_EQ(total.longestAccepted, kBufferSize);
  EXPECT_FALSE(total.cutShort);
}

// The input layout, read back: a few bytes describe datagrams of every size up to one past
// the buffer, and the flags fill in the sequence number and the length word.
TEST(NetFuzzReplay, RecordsDescribeDatagramsOfAnySize) {
  struct Case {
    const char* label;
    Bytes record;
    size_t length;
    size_t arrivals;
    Bytes start;  // the datagram's first bytes
  };
  // clang-format off
  const Case cases[] = {
    {"1-byte length, literal repeated",
     {kLength8, 2, 5,  0xAB, 0xCD},                 5,      1,   {0xAB, 0xCD, 0xAB, 0xCD, 0xAB}},
    {"2-byte length, no literal: zeros",
     {kLength16, 0, 0x03, 0x2C},                    812,    1,   {0, 0, 0}},
    {"top of the range: 300001 - 0",
     {kLengthTop, 1, 0, 0,  0x80},                  300001, 1,   {0x80, 0x80}},
    {"top of the range: 300001 - 1",
     {kLengthTop, 0, 0, 1},                         300000, 1,   {0}},
    {"top of the range at its lowest: 300001 - 65535",
     {kLengthTop, 0, 0xFF, 0xFF},                   234466, 1,   {0}},
    {"3-byte length, modulo 300002",
     {kLength24, 0, 0x04, 0x93, 0xE3},              1,      1,   {0}},
    {"repeat: 256 arrivals",
     {kLength8 | kRepeat, 1, 13, 0xFF,  0x80},      13,     256, {0x80}},
    {"literal 255: the whole datagram, as far as the input goes",
     {kLength8, 255, 4,  1, 2, 3},                  4,      1,   {1, 2, 3, 1}},
    {"input ends inside the length: zeros",
     {kLength16, 0, 0x01},                          256,    1,   {0}},
  };
  // clang-format on
  static uint8_t out[kLargestInputDatagram];
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Bytes input(kStateBytes, 0);
    input.insert(input.end(), c.record.begin(), c.record.end());
    InputReader reader(input);
    (void)reader.TakeState();
    Record r;
    ASSERT_TRUE(reader.Next(r));
    EXPECT_EQ(r.length, c.length);
    EXPECT_EQ(r.arrivals, c.arrivals);
    uint16_t previous = 0;
    const auto d = LayOut(r, previous, out);
    ASSERT_EQ(d.size(), c.length);
    ASSERT_GE(d.size(), c.start.size());
    EXPECT_TRUE(std::equal(c.start.begin(), c.start.end(), d.begin()));
    EXPECT_FALSE(reader.Next(r));
  }
}

TEST(NetFuzzReplay, FlagsSetSequenceAndLengthWord) {
  // clang-format off
  const Bytes header = {
    0x84, 0x21,             // name block, delta frame
    0x12, 0x34,             // sequence, replaced
    0, 0, 0, 0,             // timestamp
    0xEE, 0xEE, 0xEE, 0xEE  // length word, replaced
  };
  // clang-format on
  InputWriter w(0, 0, 0);
  w.Pattern(header, 28 + 300, 3, kNextSequence | kFitLength);
  w.Pattern(header, 28 + 1, 1, kNextSequence);
  const Bytes input = w.Take();
  InputReader reader(input);
  EXPECT_EQ(reader.TakeState().bufferSize, kBufferSize);
  static uint8_t out[kLargestInputDatagram];
  uint16_t previous = 0xFFFF;
  Record r;
  ASSERT_TRUE(reader.Next(r));
  auto d = LayOut(r, previous, out);
  EXPECT_EQ(r.arrivals, 3u);
  EXPECT_EQ(Bytes(d.begin(), d.begin() + 12),
            (Bytes{0x84, 0x21, 0, 0, 0, 0, 0, 0, 0, 0, 0x03, 0x84}));  // sequence 0, 900
  EXPECT_EQ(previous, 0);
  ASSERT_TRUE(reader.Next(r));
  d = LayOut(r, previous, out);
  EXPECT_EQ(Bytes(d.begin(), d.begin() + 12),
            (Bytes{0x84, 0x21, 0, 1, 0, 0, 0, 0, 0xEE, 0xEE, 0xEE, 0xEE}));
  EXPECT_EQ(previous, 1);
}

// Inputs shaped to stress the entry point's own parsing: empty, state only, records cut
// short, counts far past every buffer, and inputs whose work is cut off by the budget.
TEST(NetFuzzReplay, OddInputsRunClean) {
  Bytes manyHuge = {0, 0, 1, 0, 1, 0, 0, 0};
  for (int i = 0; i < 40; ++i) {
    // 300000-byte datagrams, each arriving 256 times: kept, then reset at the ceiling.
    const Bytes rec = {kLengthTop | kRepeat | kNextSequence, 2, 0, 1, 0xFF, 0x80, 0xA1};
    manyHuge.insert(manyHuge.end(), rec.begin(), rec.end());
  }
  const std::vector<Bytes> inputs = {
      {},
      {3},
      {0, 0, 1, 0, 1, 0, 0, 0},
      {0, 0, 1, 0, 1, 0, 0, 0, kLength24, 255},
      {2, 0, 1, 0, 1, 0xFF, 0xFF, 0xFF, kLength8, 255, 13, 0x80, 0x21, 0, 1},
      {3, 0, 1, 0, 2, 0, 0, 0, kLength8, 255, 14, 0x80, 0xA1, 0, 2, 0, 0, 0, 0, 0, 0, 0, 2, 7},
      manyHuge,
  };
  for (const auto& input : inputs) {
    const FuzzStats s = RunDatagramFuzzInput(input.data(), input.size());
    size_t seen = 0;
    for (size_t d : s.drops) seen += d;
    EXPECT_EQ(seen, s.datagrams);
  }
  const FuzzStats s = RunDatagramFuzzInput(manyHuge.data(), manyHuge.size());
  EXPECT_TRUE(s.cutShort);
  EXPECT_GT(s.datagrams, 0u);
}

// The fences the target relies on, under AddressSanitizer: a read past the part in use, or
// of a fenced window (which may begin inside an 8-byte granule), kills the process; after
// Unfence and a larger Use every byte in use reads again.
// Opaque to the optimiser: GCC leaves a read it can prove inside a static array
// uninstrumented.
[[gnu::noipa]] uint8_t Read(const uint8_t* p) {
  return *static_cast<const volatile uint8_t*>(p);
}

TEST(NetFuzzGuardedBuffer, FencesWhatIsNotInUse) {
  if (!FencingActive()) GTEST_SKIP() << "fences need AddressSanitizer";
  alignas(8) static uint8_t storage[1000];
  GuardedBuffer buffer(storage, 900);
  const auto used = buffer.Use(13);
  ASSERT_EQ(used.size(), 13u);
  EXPECT_DEATH(Read(used.data() + 13), "use-after-poison");
  EXPECT_DEATH(Read(storage + 950), "use-after-poison");  // the guard behind the capacity
  buffer.Fence(12, 100);
  EXPECT_DEATH(Read(used.data() + 12), "use-after-poison");
  size_t sum = Read(used.data() + 11);
  buffer.Unfence(12, 100);
  sum += Read(used.data() + 12);
  const auto more = buffer.Use(2000);
  EXPECT_EQ(more.size(), 900u);
  for (uint8_t b : more) sum += b;
  EXPECT_DEATH(Read(storage + 900), "use-after-poison");
  EXPECT_EQ(sum, 0u);
  buffer.Use(1000);  // what other tests in this process may find
}

}  // namespace
}  // namespace net::fuzz
