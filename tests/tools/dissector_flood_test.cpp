// The dissector over a flood, as a stranger's flood reaches a receiver: 100k datagrams, each
// beginning a frame of its own, three of four completing it (more frame bytes than the
// dissector keeps) and the fourth abandoned. tshark with -2 gets through it in bounded time
// and memory (generous bounds for a loaded machine; bench/tools/dissector_flood holds the
// target), and still says of each datagram what the receiver says.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/tools/receiver_replay.h"
#include "tests/tools/tshark_run.h"
#include "tools/pcap/pcap_writer.h"

namespace tools::test {
namespace {

TEST(ToolsDissectorFlood, AHundredThousandFramesInBoundedTimeAndMemory) {
  const std::vector<pcap::UdpPacket> flood = pcap::FloodOfFrames(100000);
  const std::string path =
      ::testing::TempDir() + "velmora_flood_" + std::to_string(getpid()) + ".pcap";
  ASSERT_TRUE(pcap::WritePcap(path, flood));
  const TsharkRun run =
      RunTshark(path, {"frame.number", "velmora.outcome", "velmora.drop", "velmora.frame.end"});
  std::remove(path.c_str());
  ASSERT_EQ(run.status, 0) << run.err;
  ASSERT_EQ(run.err.find("Lua"), std::string::npos) << run.err;
  ASSERT_EQ(run.rows.size(), flood.size());
  std::printf("tshark -2 over %zu datagrams: %.1f s of CPU, %ld MB at most\n", flood.size(),
              run.cpuSeconds, run.maxRssKb / 1024);
  EXPECT_LT(run.cpuSeconds, 90.0);
  EXPECT_LT(run.maxRssKb, 1024L * 1024);

  const Replay replay = ReplayThroughReceiver(flood);
  size_t differ = 0;
  for (size_t i = 0; i < flood.size(); ++i) {
    const ReceivedDatagram& d = replay.datagrams[i];
    const std::string end = d.frame ? replay.frames[*d.frame].end : "";
    if (run.At(i, "velmora.outcome") != d.outcome || run.At(i, "velmora.drop") != d.drop ||
        run.At(i, "velmora.frame.end") != end) {
      if (++differ <= 5) {
        ADD_FAILURE() << "packet " << i + 1 << ": " << run.At(i, "velmora.outcome") << " / "
                      << run.At(i, "velmora.drop") << " / " << run.At(i, "velmora.frame.end")
                      << ", the receiver: " << d.outcome << " / " << d.drop << " / " << end;
      }
    }
  }
  EXPECT_EQ(differ, 0u);
}

}  // namespace
}  // namespace tools::test
