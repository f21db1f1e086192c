// Replays the fuzz seed corpus through the fuzz entry point (built with g++ here; the
// libFuzzer build runs it with clang). The corpus is written to disk and read back, as
// the fuzz stage does, and must reach every outcome and every drop reason it can carry.
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "net/fuzz/datagram_fuzz.h"
#include "net/fuzz/seed_corpus.h"

namespace net::fuzz {
namespace {

std::vector<uint8_t> ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(FuzzReplay, SeedCorpusRunsCleanAndCoversEveryVerdict) {
  const auto dir =
      std::filesystem::path(testing::TempDir()) / ("velmora-seeds-" + std::to_string(::getpid()));
  ASSERT_TRUE(WriteSeedCorpus(dir.string()));
  FuzzStats total;
  size_t files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    const std::vector<uint8_t> input = ReadFile(entry.path());
    ASSERT_FALSE(input.empty()) << entry.path();
    const FuzzStats s = RunDatagramFuzzInput(input.data(), input.size());
    for (size_t i = 0; i < total.drops.size(); ++i) total.drops[i] += s.drops[i];
    for (size_t i = 0; i < total.outcomes.size(); ++i) total.outcomes[i] += s.outcomes[i];
    ++files;
  }
  std::filesystem::remove_all(dir);
  EXPECT_EQ(files, BuildSeedCorpus().size());
  // Datagrams over 300000 bytes cannot be written in the record layout; the parser's
  // own table covers them.
  for (size_t i = 0; i < total.drops.size(); ++i) {
    if (static_cast<DropReason>(i) == DropReason::kTooLong) continue;
    EXPECT_GT(total.drops[i], 0u) << DropReasonName(static_cast<DropReason>(i));
  }
  for (size_t i = 0; i < total.outcomes.size(); ++i) {
    EXPECT_GT(total.outcomes[i], 0u) << OutcomeName(static_cast<Outcome>(i));
  }
}

// Inputs shaped to stress the entry point's own parsing: empty, state only, a record
// length beyond the input, a reassembly count far past every buffer size.
TEST(FuzzReplay, OddInputsRunClean) {
  const std::vector<std::vector<uint8_t>> inputs = {
      {},
      {3},
      {0, 0, 1, 0, 1, 0, 0, 0},
      {0, 0, 1, 0, 1, 0, 0, 0, 0xFF, 0xFF, 0x80, 0xA1},
      {2, 0, 1, 0, 1, 0xFF, 0xFF, 0xFF, 0, 13, 0x80, 0x21, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1, 7},
      {3, 0, 1, 0, 2, 0, 0, 0, 0, 14, 0x80, 0xA1, 0, 2, 0, 0, 0, 0, 0, 0, 0, 2, 7, 7},
  };
  for (const auto& input : inputs) {
    const FuzzStats s = RunDatagramFuzzInput(input.data(), input.size());
    size_t seen = 0;
    for (size_t d : s.drops) seen += d;
    EXPECT_LE(seen, input.size());
  }
}

}  // namespace
}  // namespace net::fuzz
