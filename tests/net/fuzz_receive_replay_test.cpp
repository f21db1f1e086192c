// Replays the receive fuzz target's seed corpus through its entry point (built with g++
// here; the libFuzzer build runs it with clang): real streams through the whole receive
// path, with the real decoder, into a memory DC. The corpus is written to disk and read back,
// as the fuzz stage does.
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <vector>

#include "codec/testing/test_sequence.h"
#include "net/wire_format.h"
#include "receiving/receive_path.h"
#include "tests/fuzz/fuzz_input.h"
#include "tests/fuzz/receive_fuzz.h"
#include "tests/fuzz/receive_seeds.h"

namespace net::fuzz {

using namespace ::receiving;
namespace {

using Bytes = std::vector<uint8_t>;

Bytes ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

size_t Count(const ReceiveFuzzStats& s, Processed p) {
  return s.processed[static_cast<size_t>(p)];
}

size_t Pictures(const ReceiveFuzzStats& s) {
  return Count(s, Processed::kShownInWindow) + Count(s, Processed::kNotShown);
}

const ReceiveSeed& SeedNamed(const std::vector<ReceiveSeed>& seeds, const std::string& name) {
  const auto it = std::find_if(seeds.begin(), seeds.end(),
                               [&](const ReceiveSeed& s) { return s.seed.name == name; });
  if (it == seeds.end()) ADD_FAILURE() << "no seed " << name;
  return *it;
}

TEST(NetFuzzReceiveReplay, SeedsShowWhatTheirStreamsHold) {
  const auto seeds = BuildReceiveSeedCorpus();
  ASSERT_FALSE(seeds.empty()) << "the encoder made no stream of the expected shape";
  const auto dir = std::filesystem::path(testing::TempDir()) /
                   ("velmora-receive-seeds-" + std::to_string(::getpid()));
  ASSERT_TRUE(WriteReceiveSeedCorpus(dir.string()));

  std::array<size_t, kProcessedKinds> total{};
  size_t files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    SCOPED_TRACE(name);
    const Bytes input = ReadFile(entry.path());
    const ReceiveSeed& seed = SeedNamed(seeds, name);
    ASSERT_EQ(input, seed.seed.bytes);
    const ReceiveFuzzStats s = RunReceiveFuzzInput(input.data(), input.size());
    EXPECT_FALSE(s.cutShort);
    size_t seen = 0;
    for (size_t i = 0; i < total.size(); ++i) {
      total[i] += s.processed[i];
      seen += s.processed[i];
    }
    EXPECT_EQ(seen, s.datagrams);
    if (seed.pictures) {
      EXPECT_EQ(Pictures(s), *seed.pictures);
    }
    ++files;
  }
  std::filesystem::remove_all(dir);
  EXPECT_EQ(files, seeds.size());

  // Every result the path can give here: never "frame complete", which only TakeDatagram
  // returns, never full screen, which the target does not show, and never another source:
  // every datagram comes from one.
  for (size_t i = 0; i < total.size(); ++i) {
    const auto p = static_cast<Processed>(i);
    if (p == Processed::kFrameComplete || p == Processed::kShownFullScreen ||
        p == Processed::kOtherSource) {
      EXPECT_EQ(total[i], 0u) << ProcessedName(p);
    } else {
      EXPECT_GT(total[i], 0u) << ProcessedName(p);
    }
  }
}

// Per draw target, the frames that decode land where the target says; the whole stream
// leaves its last picture, as the decoder made it, on the surface.
TEST(NetFuzzReceiveReplay, PicturesLandWhereTheTargetSays) {
  const auto seeds = BuildReceiveSeedCorpus();
  ASSERT_FALSE(seeds.empty());
  const Bytes black(static_cast<size_t>(kSurfaceWidth) * kSurfaceHeight * 3, 0);
  struct Case {
    const char* seed;
    size_t shown;
    size_t notShown;
    bool drawn;
  };
  const Case cases[] = {
      {"qcif-no-window", 0, 12, false},
      {"qcif-video-out-changed", 0, 0, false},
      {"cif-stream", 0, 0, false},
      {"qcif-whole", 12, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.seed);
    ClearSurface();
    const Bytes& input = SeedNamed(seeds, c.seed).seed.bytes;
    const ReceiveFuzzStats s = RunReceiveFuzzInput(input.data(), input.size());
    EXPECT_EQ(Count(s, Processed::kShownInWindow), c.shown);
    EXPECT_EQ(Count(s, Processed::kNotShown), c.notShown);
    EXPECT_EQ(SurfacePicture() != black, c.drawn);
  }

  // The last picture of "qcif-whole" fills the top-left 176 x 144 of the surface.
  const Bytes surface = SurfacePicture();
  Bytes picture;
  Bytes outside;
  const size_t row = kSurfaceWidth * 3;
  for (int y = 0; y < kSurfaceHeight; ++y) {  // bottom-up: the top row is the last
    const auto line = surface.begin() + static_cast<ptrdiff_t>(y * row);
    const size_t inside = y >= kSurfaceHeight - kDecoderHeight ? kDecoderWidth * 3 : 0;
    picture.insert(picture.end(), line, line + static_cast<ptrdiff_t>(inside));
    outside.insert(outside.end(), line + static_cast<ptrdiff_t>(inside), line + row);
  }
  const Bytes source = codec::testing::TestFrame(kDecoderWidth, kDecoderHeight, 11,
                                                 codec::testing::PixelFormat::kBgr24BottomUp);
  EXPECT_GT(codec::testing::LumaPsnr(picture, source), 30.0);
  EXPECT_TRUE(std::all_of(outside.begin(), outside.end(), [](uint8_t b) { return b == 0; }));
}

// Inputs that stress the entry point itself: empty, the state alone, a datagram longer than
// the buffer, counts past every buffer, a key frame of garbage, and an input whose work is cut
// off by the budget. Each runs clean and accounts for every datagram.
TEST(NetFuzzReceiveReplay, OddInputsRunClean) {
  Bytes garbageKey = {0, 0, 0, 0, 0, 0, 0, 0};
  {
    InputWriter w(0, 0, 0);
    Bytes head = {0x80, 0xA1, 0, 9, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0xB0, 0, 0, 1, 0xB6};
    w.Pattern(head, kHeaderSize + 800, 4, kFitLength);
    garbageKey = w.Take();
  }
  Bytes manyFrames;
  {
    InputWriter w(kVideoOutChanged, 0, 0);
    const Bytes head = {0x80, 0xA1, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0xB6};
    for (int i = 0; i < 200; ++i) w.Pattern(head, kHeaderSize + 700, 1, kNextSequence | kFitLength);
    manyFrames = w.Take();
  }
  const std::vector<Bytes> inputs = {
      {},
      {1},
      {3, 0, 1, 0, 1, 0xFF, 0xFF, 0xFF, kLengthTop, 1, 0, 0, 0x80},
      {2, 0, 1, 0, 1, 0, 0, 0, kLengthTop, 2, 0, 1, 0x80, 0xA1},
      {0, 0, 1, 0, 1, 0x04, 0x93, 0xE0, kLength8, 255, 14, 0x80, 0xA1,
       0, 1, 0, 0, 0, 0,    0,    0,    0,        2,   7,  8},
      garbageKey,
      manyFrames,
  };
  for (const Bytes& input : inputs) {
    const ReceiveFuzzStats s = RunReceiveFuzzInput(input.data(), input.size());
    size_t seen = 0;
    for (size_t n : s.processed) seen += n;
    EXPECT_EQ(seen, s.datagrams);
  }
  const ReceiveFuzzStats s = RunReceiveFuzzInput(manyFrames.data(), manyFrames.size());
  EXPECT_TRUE(s.cutShort);
  EXPECT_GT(Count(s, Processed::kUndecodable), 0u);
}

}  // namespace
}  // namespace net::fuzz
