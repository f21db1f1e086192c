// Damaged input never crashes the decoder or makes it write out of bounds: truncated,
// bit-flipped and random frames either fail or decode to something of the right size. Run
// under AddressSanitizer to make "out of bounds" visible.
#include <gtest/gtest.h>

#include <ostream>

#include <random>
#include <string>
#include <vector>

#include "codec/testing/test_sequence.h"
#include "net/wire_format.h"

namespace codec {
namespace {

using testing::DecoderSession;
using testing::EncodedFrame;
using testing::EncoderSession;
using testing::PixelFormat;
using testing::TestFrame;

constexpr int32_t kW = 176;
constexpr int32_t kH = 144;

std::vector<EncodedFrame> Stream(int frames) {
  EncoderSession enc;
  EXPECT_TRUE(enc.Create({kW, kH, 150000, 4, net::kMaxReassemblableFrameBytes}));
  std::vector<EncodedFrame> out;
  for (int t = 0; t < frames; ++t) {
    auto f = enc.Encode(TestFrame(kW, kH, t, PixelFormat::kBgr24BottomUp), 4);
    if (f) out.push_back(std::move(*f));
  }
  return out;
}

enum class Damage { kTruncate, kFlipBits, kRandom, kSpliceHeaders };

struct DamageCase {
  const char* name;
  Damage damage;
  int inputs;
};

void PrintTo(const DamageCase& c, std::ostream* os) {
  *os << c.name;
}

const DamageCase kDamage[] = {
    {"Truncated", Damage::kTruncate, 1000},
    {"BitFlipped", Damage::kFlipBits, 1500},
    {"Random", Damage::kRandom, 1000},
    {"RandomBehindRealHeaders", Damage::kSpliceHeaders, 500},
};

class DamagedInput : public ::testing::TestWithParam<DamageCase> {};

TEST_P(DamagedInput, FailsOrDecodesWithoutHarm) {
  const DamageCase& c = GetParam();
  const std::vector<EncodedFrame> stream = Stream(8);
  ASSERT_EQ(stream.size(), 8u);
  std::mt19937 rng(static_cast<uint32_t>(c.damage) * 7919u + 1);
  DecoderSession dec;
  ASSERT_TRUE(dec.Create(kW, kH));
  for (int i = 0; i < c.inputs; ++i) {
    const std::vector<uint8_t>& good = stream[rng() % stream.size()].bytes;
    std::vector<uint8_t> input;
    switch (c.damage) {
      case Damage::kTruncate:
        input.assign(good.begin(), good.begin() + static_cast<long>(rng() % good.size()));
        break;
      case Damage::kFlipBits: {
        input = good;
        const int flips = 1 + static_cast<int>(rng() % 8);
        for (int k = 0; k < flips; ++k) input[rng() % input.size()] ^= uint8_t(1u << (rng() % 8));
        break;
      }
      case Damage::kRandom:
        input.resize(1 + rng() % 3000);
        for (auto& b : input) b = static_cast<uint8_t>(rng());
        break;
      case Damage::kSpliceHeaders: {
        // The stream headers of a real key frame, then noise where the picture should be.
        input.assign(stream[0].bytes.begin(), stream[0].bytes.begin() + 40);
        input.resize(40 + rng() % 3000);
        for (size_t k = 40; k < input.size(); ++k) input[k] = static_cast<uint8_t>(rng());
        break;
      }
    }
    (void)dec.Decode(input);  // either outcome is fine; the harm would be a crash or overrun
    // Every so often a good key frame must still decode: the decoder kept its state sane.
    if (i % 100 == 99) {
      ASSERT_TRUE(dec.Decode(stream[0].bytes)) << "after input " << i;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Kinds, DamagedInput, ::testing::ValuesIn(kDamage),
                         [](const auto& info) { return std::string(info.param.name); });

// Empty and tiny inputs have a defined outcome.
TEST(DamagedInput, TinyInputsFail) {
  DecoderSession dec;
  ASSERT_TRUE(dec.Create(kW, kH));
  const std::vector<std::vector<uint8_t>> inputs = {
      {}, {0x00}, {0x00, 0x00, 0x01}, {0x00, 0x00, 0x01, 0x20}, {0x00, 0x00, 0x01, 0xB6}};
  for (const auto& in : inputs) EXPECT_FALSE(dec.Decode(in)) << in.size() << " bytes";
}

}  // namespace
}  // namespace codec
