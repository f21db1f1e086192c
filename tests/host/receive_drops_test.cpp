// The receive counts as a host reads them through the control's window, their place in the
// summary, and the reason given when datagrams arrived but no picture was shown.
#include "host/receive_drops.h"

#include <gtest/gtest.h>

#include <string>

#include "receiving/receive_counts.h"

namespace {

using receiving::Count;

// Turns a number into a window handle. No window is created: the handle only serves as the key
// under which counters are published and read.
HWND Window(uintptr_t n) {
  return reinterpret_cast<HWND>(n);
}

TEST(HostReceiveDrops, ReadByTheControlsWindowIntoTheSummary) {
  const auto counts = receiving::MakeReceiveCounters();
  counts->Add(static_cast<size_t>(Count::kFramesCompleted), 4);
  counts->Add(static_cast<size_t>(Count::kWaitingForKeyFrame), 9);
  counts->Add(static_cast<size_t>(Count::kFramesShown), 3);
  platform::PublishCounters(Window(0x77), receiving::kCounterGroup, counts);
  // Counters belong to the window they were published for; reading by another handle finds
  // nothing.
  EXPECT_TRUE(host::ReadReceiveDrops(Window(0x78)).counts.empty()) << "another window";

  const host::ReceiveDrops drops = host::ReadReceiveDrops(Window(0x77));
  host::Json summary;
  host::AddReceiveDrops(summary, drops);
  EXPECT_EQ(summary["frames_completed"], 4);
  EXPECT_EQ(summary["dropped"]["waiting_for_key_frame"], 9);
  // This count was never added to, yet it appears as 0, so a reader of the summary need not treat
  // a missing key as zero.
  EXPECT_EQ(summary["dropped"]["frame_undecodable"], 0);
  EXPECT_FALSE(summary["dropped"].contains("frames_shown")) << "a picture shown is no drop";
  EXPECT_FALSE(summary["dropped"].contains("datagrams"));

  // The test still holds the counters here, so it is the withdrawal that makes the next read
  // empty, not their release.
  platform::WithdrawCounters(Window(0x77), receiving::kCounterGroup);
  EXPECT_TRUE(host::ReadReceiveDrops(Window(0x77)).counts.empty());
}

struct ReasonCase {
  const char* name;
  // Counts not listed stay at zero.
  std::vector<std::pair<Count, uint64_t>> counts;
  const char* expected;  // a part of the reason
};

class HostNoPictureReason : public testing::TestWithParam<ReasonCase> {};

// The reason is built straight from a snapshot of the counters, so nothing has to be published for
// a window.
TEST_P(HostNoPictureReason, NamesTheCauseTheCountsShow) {
  const auto set = receiving::MakeReceiveCounters();
  for (const auto& [count, n] : GetParam().counts) set->Add(static_cast<size_t>(count), n);
  const std::string reason = host::NoPictureReason({set->Snapshot()}, "CIF");
  EXPECT_NE(reason.find(GetParam().expected), std::string::npos) << reason;
}

// In NotOurs the two causes are added up: 7 and 2 make the 9 datagrams of the text. The names
// become part of the test names, so they must be unique and made of letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Cases, HostNoPictureReason,
    testing::Values(
        // Every key frame lost a datagram: the network, not the size.
        ReasonCase{"Loss",
                   {{Count::kFrameAbandoned, 5}, {Count::kWaitingForKeyFrame, 40}},
                   "no key frame came whole (5 frames given up incomplete, 40 datagrams"},
        ReasonCase{"OtherSize",
                   {{Count::kFramesCompleted, 3}, {Count::kFrameOtherSize, 3}},
                   "of another size than CIF"},
        ReasonCase{"Undecodable",
                   {{Count::kFramesCompleted, 2}, {Count::kFrameUndecodable, 2}},
                   "failed to decode: is the video CIF"},
        ReasonCase{"NotOurs",
                   {{Count::kBadVersion, 7}, {Count::kBadPayloadType, 2}},
                   "9 datagrams were not video of this format"}),
    [](const testing::TestParamInfo<ReasonCase>& info) { return info.param.name; });

}  // namespace
