// What a receiving control draws when its datagrams are lost, doubled or reordered on the
// way: a stream of known, barcoded frames goes through the relay's impairer (seeded, so
// the same datagrams are hit on every run) over a loopback socket to the control, one frame
// at a time, and the pictures drawn are read back from its window.
//
// The rules: a frame is drawn only when all its datagrams arrived and it is a key frame or
// follows a drawn frame; after a loss the picture comes back at the next whole key frame;
// a doubled datagram never makes a picture be drawn twice or drawn damaged; every picture
// drawn has its barcode and is newer than the one before.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

#include "codec/testing/test_sequence.h"
#include "net/datagram_parser.h"
#include "platform/vfw/barcode.h"
#include "platform/vfw/drawdib.h"
#include "platform/winsock/socket_counters.h"
#include "state/process_state.h"
#include "tests/net/loopback_socket.h"
#include "tests/net/receive_fixture.h"
#include "tests/net/test_stream.h"
#include "tools/udp_impair/impairer.h"

namespace faults::test {
namespace {

using net::test::LoopbackSocket;
using net::test::StreamFrame;

constexpr int kW = 352, kH = 288;
constexpr uint32_t kFirstStamp = 5000;
constexpr int kFrames = 48;

// The stream, made once: a key frame every 10 frames.
const std::vector<StreamFrame>& Stream() {
  static const std::vector<StreamFrame> stream = [] {
    net::test::StreamOptions o;
    o.width = kW;
    o.height = kH;
    o.frames = kFrames;
    o.firstStamp = kFirstStamp;
    o.keyInterval = 5;
    return net::test::EncodeStream(o);
  }();
  return stream;
}

// Each frame's picture as an undamaged stream decodes it: what the control must have decoded
// whenever it draws that frame, since it draws a P frame only after the frame before it.
const std::vector<std::vector<uint8_t>>& CleanPictures() {
  static const std::vector<std::vector<uint8_t>> pictures = [] {
    std::vector<std::vector<uint8_t>> out;
    codec::testing::DecoderSession dec;
    EXPECT_TRUE(dec.Create(kW, kH));
    for (const auto& f : Stream()) {
      std::vector<uint8_t> bytes;
      for (const auto& d : f.datagrams) {
        const auto view = net::ParseDatagram(d);
        EXPECT_TRUE(view.has_value());
        if (view) bytes.insert(bytes.end(), view->payload.begin(), view->payload.end());
      }
      EXPECT_TRUE(dec.Decode(bytes));
      out.emplace_back(dec.image.begin(), dec.image.begin() + kW * kH * 3);
    }
    return out;
  }();
  return pictures;
}

class FaultsLossRules : public net::test::ReceiveFixture {
 protected:
  void SetUp() override {
    ReceiveFixture::SetUp();
    ASSERT_EQ(Stream().size(), static_cast<size_t>(kFrames));
    ASSERT_EQ(CleanPictures().size(), Stream().size());
    rx_ = SiteReceiver({0, 0, kW, kH}, "CIF");
    ASSERT_TRUE((*rx_)->RecvVideo());
    ASSERT_NE(RecvPort(), 0);
    const HWND hwnd = rx_->hwnd();
    previous_ = platform::SetDrawObserver([this, hwnd](HWND h, const RECT& dest, int w, int hh) {
      if (h != hwnd) return;
      const auto stamp = platform::ReadWindowBarcode(h, dest, w, hh);
      drawn_.push_back(stamp);
      // The picture drawn is the one an undamaged stream gives for its frame.
      const uint8_t* image = (*rx_)->m_pDecodedImage.get();
      if (stamp && *stamp - kFirstStamp < CleanPictures().size() &&
          !std::equal(CleanPictures()[*stamp - kFirstStamp].begin(),
                      CleanPictures()[*stamp - kFirstStamp].end(), image))
        damaged_.push_back(*stamp);
    });
  }
  void TearDown() override {
    platform::SetDrawObserver(previous_);
    rx_.reset();
    ReceiveFixture::TearDown();
  }

  uint64_t Read() const {
    return platform::GetSocketCounters(state::VideoState().hRecvSocket).datagramsReceived;
  }

  // Sends the stream through an impairer, a frame at a time, each read by the control before
  // the next goes; per frame, the copies of each of its datagrams that went out.
  std::vector<std::vector<int>> Play(const Impairments& impairments, uint64_t seed) {
    Impairer impairer(impairments, seed);
    std::vector<std::vector<int>> copies(Stream().size());
    order_.assign(Stream().size(), {});
    uint64_t sent = 0;
    auto send = [&](const std::vector<Outgoing>& out) {
      for (const Outgoing& d : out) {
        // The frame and datagram it came from, by its bytes.
        for (size_t f = 0; f < Stream().size(); ++f)
          for (size_t k = 0; k < Stream()[f].datagrams.size(); ++k)
            if (Stream()[f].datagrams[k] == d.bytes) {
              ++copies[f][k];
              order_[f].push_back(k);
            }
        EXPECT_TRUE(socket_.SendTo(RecvPort(), d.bytes));
        ++sent;
      }
      EXPECT_TRUE(PumpUntil([&] { return Read() >= sent; }, 60000))
          << Read() << " of " << sent << " read";
    };
    for (size_t f = 0; f < Stream().size(); ++f) {
      copies[f].assign(Stream()[f].datagrams.size(), 0);
      std::vector<Outgoing> out;
      for (const auto& d : Stream()[f].datagrams) impairer.Arrive(d, 0, &out);
      send(out);
    }
    std::vector<Outgoing> rest;
    impairer.Release(0, &rest);
    send(rest);
    PumpFor(100);
    counts_ = impairer.counts();
    return copies;
  }

  // The stamps of the pictures drawn; a picture without a barcode fails the test.
  // A picture that differs from the undamaged decode fails the test too, unless its frame
  // is one of mayBeDamaged.
  std::vector<uint32_t> DrawnStamps(const std::vector<bool>& mayBeDamaged = {}) const {
    for (const uint32_t stamp : damaged_) {
      const size_t f = stamp - kFirstStamp;
      EXPECT_TRUE(f < mayBeDamaged.size() && mayBeDamaged[f]) << "frame " << f << " drawn damaged";
    }
    std::vector<uint32_t> stamps;
    for (size_t i = 0; i < drawn_.size(); ++i) {
      EXPECT_TRUE(drawn_[i].has_value()) << "picture " << i << " drawn without its barcode";
      if (drawn_[i]) stamps.push_back(*drawn_[i]);
    }
    return stamps;
  }

  // Frames drawn by the rules, given per frame whether it arrived whole and undamaged.
  static std::vector<uint32_t> Expected(const std::vector<bool>& whole) {
    std::vector<uint32_t> stamps;
    bool previousDrawn = false;
    for (size_t f = 0; f < Stream().size(); ++f) {
      const bool drawn = whole[f] && (Stream()[f].key || previousDrawn);
      if (drawn) stamps.push_back(Stream()[f].stamp);
      previousDrawn = drawn;
    }
    return stamps;
  }

  LoopbackSocket socket_;
  std::unique_ptr<net::test::SitedControl> rx_;
  platform::DrawObserver previous_;
  std::vector<std::optional<uint32_t>> drawn_;
  std::vector<uint32_t> damaged_;  // stamps of pictures that differ from the undamaged decode
  std::vector<std::vector<size_t>> order_;  // per frame, its datagrams in the order they went
  Counts counts_;
};

struct Seeded {
  const char* name;
  double loss;
  uint32_t burst;
  uint64_t seed;
};

void PrintTo(const Seeded& s, std::ostream* os) {
  *os << s.name;
}

class FaultsLossRulesSeeds : public FaultsLossRules,
                             public ::testing::WithParamInterface<Seeded> {};

TEST_P(FaultsLossRulesSeeds, ALostFrameFreezesThePictureUntilTheNextWholeKeyFrame) {
  Impairments imp;
  imp.loss = GetParam().loss;
  imp.burst = GetParam().burst;
  const auto copies = Play(imp, GetParam().seed);
  ASSERT_GT(counts_.lost, 0u);
  std::vector<bool> whole;
  for (const auto& c : copies) whole.push_back(std::count(c.begin(), c.end(), 0) == 0);
  const std::vector<uint32_t> expected = Expected(whole);
  EXPECT_EQ(DrawnStamps(), expected);
  // The seed is one that loses frames and recovers from the loss.
  EXPECT_LT(expected.size(), Stream().size());
  EXPECT_FALSE(expected.empty());
}

INSTANTIATE_TEST_SUITE_P(Losses, FaultsLossRulesSeeds,
                         ::testing::Values(Seeded{"Loss5Seed1", 0.05, 1, 1},
                                           Seeded{"Loss5Seed2", 0.05, 1, 2},
                                           Seeded{"Loss20Seed3", 0.2, 1, 3},
                                           Seeded{"Bursts4Seed4", 0.05, 4, 4}),
                         [](const auto& info) { return std::string(info.param.name); });

class FaultsDupRules : public FaultsLossRules, public ::testing::WithParamInterface<uint64_t> {};

TEST_P(FaultsDupRules, ADoubledDatagramNeverDrawsAPictureTwiceOrDamaged) {
  Impairments imp;
  imp.dup = 0.1;
  const auto copies = Play(imp, GetParam());
  ASSERT_GT(counts_.duplicated, 0u);
  // A frame whose last datagram came twice is whole; one with an earlier datagram twice
  // holds too many bytes and never completes.
  std::vector<bool> whole;
  for (const auto& c : copies) {
    bool ok = true;
    for (size_t k = 0; k + 1 < c.size(); ++k) ok = ok && c[k] == 1;
    whole.push_back(ok && c.back() >= 1);
  }
  const std::vector<uint32_t> stamps = DrawnStamps();
  EXPECT_EQ(stamps, Expected(whole));
  for (size_t i = 1; i < stamps.size(); ++i) EXPECT_GT(stamps[i], stamps[i - 1]);
}

INSTANTIATE_TEST_SUITE_P(Seeds, FaultsDupRules, ::testing::Values(1, 2, 3));

// Reordered datagrams: a frame whose bytes came out of order is not drawn damaged (but in
// the one order the format cannot reveal), and no picture older than the one before is
// drawn.
class FaultsReorderRules : public FaultsLossRules,
                           public ::testing::WithParamInterface<uint64_t> {};

TEST_P(FaultsReorderRules, NoPictureDrawnIsDamagedOrOlderThanTheOneBefore) {
  Impairments imp;
  imp.reorder = 0.1;
  imp.depth = 3;
  Play(imp, GetParam());
  ASSERT_GT(counts_.reordered, 0u);
  // The one order the format cannot reveal: first and last datagram in place, full ones
  // swapped between them (no fragment offsets, all 800 bytes). Such a frame, and the P
  // frames predicted from it, may be drawn damaged; every other order is caught.
  std::vector<bool> mayBeDamaged(Stream().size(), false);
  bool hidden = false;
  for (size_t f = 0; f < Stream().size(); ++f) {
    const auto& o = order_[f];
    if (Stream()[f].key) hidden = false;
    if (!o.empty() && o.front() == 0 && o.back() == o.size() - 1 &&
        !std::is_sorted(o.begin(), o.end()))
      hidden = true;
    mayBeDamaged[f] = hidden;
  }
  const std::vector<uint32_t> stamps = DrawnStamps(mayBeDamaged);
  EXPECT_FALSE(stamps.empty());
  for (size_t i = 1; i < stamps.size(); ++i) EXPECT_GT(stamps[i], stamps[i - 1]) << i;
}

INSTANTIATE_TEST_SUITE_P(Seeds, FaultsReorderRules, ::testing::Values(1, 2, 3, 4));

// Cut and flipped datagrams: run under the sanitizers too. Nothing crashes or reads past a
// buffer, every key frame that came whole is drawn, and nothing older than the picture
// before is drawn.
// (A flipped bit in the middle of a picture can leave it decodable and drawn, damaged.)
struct Corruption {
  const char* name;
  double truncate;
  double flip;
  uint64_t seed;
};
void PrintTo(const Corruption& c, std::ostream* os) {
  *os << c.name;
}

class FaultsCorruptionRules : public FaultsLossRules,
                              public ::testing::WithParamInterface<Corruption> {};

TEST_P(FaultsCorruptionRules, NeverCrashAndThePictureComesBack) {
  Impairments imp;
  imp.truncate = GetParam().truncate;
  imp.flip = GetParam().flip;
  const auto copies = Play(imp, GetParam().seed);
  ASSERT_GT(counts_.truncated + counts_.flipped, 0u);
  std::vector<uint32_t> stamps;
  for (const auto& d : drawn_) {
    if (d) stamps.push_back(*d);
  }
  for (size_t i = 1; i < stamps.size(); ++i) EXPECT_GT(stamps[i], stamps[i - 1]) << i;
  // Every key frame that came through untouched is drawn: the picture is back.
  int keysWhole = 0;
  for (size_t f = 0; f < Stream().size(); ++f) {
    const bool whole = std::count(copies[f].begin(), copies[f].end(), 0) == 0;
    if (!Stream()[f].key || !whole) continue;
    ++keysWhole;
    EXPECT_NE(std::find(stamps.begin(), stamps.end(), Stream()[f].stamp), stamps.end())
        << "key frame " << f << " came whole and was not drawn";
  }
  EXPECT_GT(keysWhole, 0);
}

INSTANTIATE_TEST_SUITE_P(Seeds, FaultsCorruptionRules,
                         ::testing::Values(Corruption{"Cut10Seed1", 0.1, 0, 1},
                                           Corruption{"Cut10Seed2", 0.1, 0, 2},
                                           Corruption{"Flip10Seed1", 0, 0.1, 1},
                                           Corruption{"Flip10Seed2", 0, 0.1, 2}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace faults::test
