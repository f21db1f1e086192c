// Our datagrams out of the bridge and back in through it, on real loopback sockets: frames
// of every cut come back whole with their key marker under the name block, and a frame the
// bridge could not send leaves a gap, so the frames after it wait for the next key frame
// as a receiving control's rules have it.
#include <gtest/gtest.h>

#include <chrono>
#include <vector>

#include "bridge/datagram_in.h"
#include "bridge/datagram_out.h"
#include "net/wire_format.h"
#include "receiving/receive_counts.h"

namespace bridge {
namespace {

struct Got {
  std::vector<uint8_t> bytes;
  bool key;
};

class DatagramRoundTrip : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    in_ = DatagramIn::Open({"127.0.0.1", 0}, std::nullopt, &why);
    ASSERT_TRUE(in_) << why;
    out_ = DatagramOut::Open({"127.0.0.1", in_->Port()}, "Bridge", &why);
    ASSERT_TRUE(out_) << why;
  }

  // What comes out of the receiving side until `count` frames or two quiet seconds.
  std::vector<Got> Take(size_t count) {
    std::vector<Got> got;
    auto quietSince = std::chrono::steady_clock::now();
    while (got.size() < count &&
           std::chrono::steady_clock::now() - quietSince < std::chrono::seconds(2)) {
      if (in_->Poll(50, [&](std::span<const uint8_t> f, bool key) {
            got.push_back({{f.begin(), f.end()}, key});
          }) > 0) {
        quietSince = std::chrono::steady_clock::now();
      }
    }
    return got;
  }

  uint64_t Count(receiving::Count c) const {
    return in_->receive().counts->Value(static_cast<size_t>(c));
  }

  std::unique_ptr<DatagramIn> in_;
  std::unique_ptr<DatagramOut> out_;
};

std::vector<uint8_t> Frame(size_t n, uint8_t seed) {
  std::vector<uint8_t> f(n);
  for (size_t i = 0; i < n; ++i) f[i] = static_cast<uint8_t>(seed + i * 7);
  return f;
}

TEST_F(DatagramRoundTrip, FramesOfEveryCutComeBackWhole) {
  const size_t sizes[] = {1, 799, 800, 801, 1600, 65536, net::kMaxReassemblableFrameBytes};
  std::vector<std::vector<uint8_t>> sent;
  uint64_t bytes = 0, datagrams = 0;
  for (size_t i = 0; i < std::size(sizes); ++i) {
    sent.push_back(Frame(sizes[i], static_cast<uint8_t>(i)));
    ASSERT_EQ(out_->Send(sent.back(), i % 3 == 0), DatagramOut::Sent::kWhole) << sizes[i];
    // Sent one at a time, so no socket buffer overflows on a loaded machine.
    const auto got = Take(1);
    ASSERT_EQ(got.size(), 1u) << sizes[i];
    EXPECT_EQ(got[0].bytes, sent.back()) << sizes[i];
    EXPECT_EQ(got[0].key, i % 3 == 0) << sizes[i];
    const uint64_t pieces = (sizes[i] + net::kPayloadLimit - 1) / net::kPayloadLimit;
    datagrams += pieces;
    bytes += sizes[i] + pieces * (net::kHeaderSize + net::kNameBlockSize);  // in each
  }
  EXPECT_EQ(out_->datagrams(), datagrams);
  EXPECT_EQ(out_->bytes(), bytes);
  EXPECT_EQ(in_->bytes(), bytes);
}

TEST_F(DatagramRoundTrip, AFrameNotSentLeavesAGapUntilTheNextKeyFrame) {
  ASSERT_EQ(out_->Send(Frame(900, 1), true), DatagramOut::Sent::kWhole);
  ASSERT_EQ(out_->Send(Frame(300, 2), false), DatagramOut::Sent::kWhole);
  EXPECT_EQ(Take(2).size(), 2u);
  // Larger than a receiving control reassembles: not sent, its number used up.
  EXPECT_EQ(out_->Send(Frame(net::kMaxReassemblableFrameBytes + 1, 3), false),
            DatagramOut::Sent::kTooLarge);
  EXPECT_EQ(out_->Send({}, false), DatagramOut::Sent::kEmpty);
  ASSERT_EQ(out_->Send(Frame(300, 4), false), DatagramOut::Sent::kWhole);
  ASSERT_EQ(out_->Send(Frame(300, 5), false), DatagramOut::Sent::kWhole);
  ASSERT_EQ(out_->Send(Frame(700, 6), true), DatagramOut::Sent::kWhole);
  const auto got = Take(3);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].bytes, Frame(700, 6));
  EXPECT_TRUE(got[0].key);
  EXPECT_EQ(Count(receiving::Count::kFrameAfterLoss), 1u);
  EXPECT_EQ(Count(receiving::Count::kWaitingForKeyFrame), 1u);
}

}  // namespace
}  // namespace bridge
