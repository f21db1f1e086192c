// The Wireshark dissector (tools/wireshark/velmora.lua) run by tshark over capture files that
// the tests write: the fields of the datagrams of velmora send with a name, a receiver's
// KeepAlivePackets, and ordinary RTP beside ours. What tshark prints is compared with what
// was sent, as the receiver's own parser reads it. What a receiver does with each datagram
// and frame is held to the receiver itself in dissector_differential_test.cpp, and the
// dissector's pace on a flood in dissector_flood_test.cpp.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "net/datagram_parser.h"
#include "net/repair_format.h"
#include "net/wire_format.h"
#include "tests/host/picture_check.h"
#include "tests/host/velmora_process.h"
#include "tests/net/test_stream.h"
#include "tests/support/udp_receiver.h"
#include "tests/tools/tshark_run.h"
#include "tools/pcap/pcap_writer.h"

namespace tools::test {
namespace {

using pcap::UdpPacket;
using pcap::WritePcap;

using Bytes = std::vector<uint8_t>;

std::string TempPcap(const std::string& name) {
  return ::testing::TempDir() + "velmora_dissector_" + name + "_" + std::to_string(getpid()) +
         ".pcap";
}

std::vector<UdpPacket> ToPort(const std::vector<Bytes>& datagrams, uint16_t port = 6000) {
  std::vector<UdpPacket> packets;
  for (const Bytes& d : datagrams) {
    UdpPacket p;
    p.dstPort = port;
    p.payload = d;
    packets.push_back(p);
  }
  return packets;
}

// Runs tshark and checks that it ran and that the dissector raised no Lua error.
TsharkRun Dissect(const std::vector<UdpPacket>& packets, const std::string& name,
                  const std::vector<std::string>& fields,
                  const std::vector<std::string>& extra = {}) {
  const std::string pcap = TempPcap(name);
  EXPECT_TRUE(WritePcap(pcap, packets));
  std::vector<std::string> all = {"frame.number", "_ws.expert.message"};
  all.insert(all.end(), fields.begin(), fields.end());
  TsharkRun run = RunTshark(pcap, all, extra);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.rows.size(), packets.size()) << run.out << run.err;
  EXPECT_EQ(run.out.find("Lua Error"), std::string::npos) << run.out;
  EXPECT_EQ(run.err.find("Lua"), std::string::npos) << run.err;
  std::remove(pcap.c_str());
  return run;
}

uint32_t Le32(const Bytes& d, size_t at) {
  return d[at] | (d[at + 1] << 8) | (d[at + 2] << 16) | (static_cast<uint32_t>(d[at + 3]) << 24);
}

std::string Hex32(uint32_t v) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08x", v);
  return text;
}

bool Has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// --- velmora send, decoded field by field ---

TEST(ToolsDissector, ShowsTheDatagramsOfVelmoraSendWithItsNameAndFrames) {
  velmora::test::UdpReceiver catcher;
  catcher.StartCollecting();
  host::test::VelmoraProcess velmora;
  const std::string name = "张三 Alice";  // GB2312 on the wire, UTF-8 in Wireshark
  const host::test::Outcome sent =
      velmora.Run({"send", "--remote", "127.0.0.1:" + std::to_string(catcher.Port()), "--size",
                   "QCIF", "--seconds", "2", "--name", name, "--repair", "0"});
  ASSERT_EQ(sent.status, 0) << sent.err;
  const auto summary = sent.Json();
  ASSERT_TRUE(summary.has_value()) << sent.out;
  const uint64_t datagramsSent = (*summary)["datagrams_sent"].get<uint64_t>();
  // Loopback delivers everything; wait for the last datagrams to be collected.
  for (int i = 0; i < 250 && catcher.CollectedCount() < datagramsSent; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  const std::vector<Bytes> datagrams = catcher.StopCollecting();
  ASSERT_EQ(datagrams.size(), datagramsSent);
  const uint64_t framesSent = (*summary)["frames_sent"].get<uint64_t>();
  ASSERT_GT(framesSent, 1u);

  const TsharkRun run =
      Dissect(ToPort(datagrams), "send",
              {"velmora.kind", "velmora.version", "velmora.padding", "velmora.extension",
               "velmora.csrc_count", "velmora.marker", "velmora.payload_type", "velmora.seq",
               "velmora.timestamp", "velmora.frame_length", "velmora.name",
               "velmora.payload_length", "velmora.mpeg4.headers", "velmora.mpeg4.vop_type",
               "velmora.frame.seq", "velmora.frame.index", "velmora.frame.complete",
               "velmora.reassembled.length", "velmora.drop"});
  ASSERT_EQ(run.rows.size(), datagrams.size());

  std::set<uint16_t> framesReassembled;
  std::map<uint16_t, size_t> datagramsOfFrame;
  bool sawKey = false, sawPredicted = false;
  for (size_t i = 0; i < datagrams.size(); ++i) {
    SCOPED_TRACE("datagram " + std::to_string(i + 1));
    const auto v = net::ParseDatagram(datagrams[i]);
    ASSERT_TRUE(v.has_value());
    EXPECT_EQ(run.At(i, "velmora.kind"), "VideoPacket");
    EXPECT_EQ(run.At(i, "velmora.version"), "2");
    EXPECT_EQ(run.At(i, "velmora.padding"), "0");
    EXPECT_EQ(run.At(i, "velmora.extension"), "0");
    EXPECT_EQ(run.At(i, "velmora.csrc_count"), "4");
    EXPECT_EQ(run.At(i, "velmora.marker"), v->marker ? "1" : "0");
    EXPECT_EQ(run.At(i, "velmora.payload_type"), "33");
    EXPECT_EQ(run.At(i, "velmora.seq"), std::to_string(v->sequence));
    EXPECT_EQ(run.At(i, "velmora.timestamp"), std::to_string(v->timestamp));
    EXPECT_EQ(run.At(i, "velmora.frame_length"), std::to_string(v->lengthWord));
    EXPECT_EQ(run.At(i, "velmora.name"), name);
    EXPECT_EQ(run.At(i, "velmora.payload_length"), std::to_string(v->payload.size()));
    EXPECT_EQ(run.At(i, "velmora.drop"), "");
    EXPECT_EQ(run.At(i, "velmora.frame.seq"), std::to_string(v->sequence));
    EXPECT_EQ(run.At(i, "velmora.frame.complete"), "1");

    const size_t index = ++datagramsOfFrame[v->sequence];
    EXPECT_EQ(run.At(i, "velmora.frame.index"), std::to_string(index));
    if (index == 1) {
      // Our encoder puts the stream's headers in front of every key frame, and a frame is
      // one VOP: intra when key, else predicted.
      EXPECT_EQ(run.At(i, "velmora.mpeg4.headers"), v->marker ? "1" : "0");
      EXPECT_EQ(run.At(i, "velmora.mpeg4.vop_type"), v->marker ? "0" : "1");
      (v->marker ? sawKey : sawPredicted) = true;
    } else {
      EXPECT_EQ(run.At(i, "velmora.mpeg4.headers"), "");
    }
    const bool last = index * net::kPayloadLimit >= v->lengthWord;
    if (last) {
      EXPECT_EQ(run.At(i, "velmora.reassembled.length"), std::to_string(v->lengthWord));
      EXPECT_TRUE(Has(run.At(i, "_ws.expert.message"), "Frame complete"));
      framesReassembled.insert(v->sequence);
    } else {
      EXPECT_EQ(run.At(i, "velmora.reassembled.length"), "");
    }
  }
  EXPECT_EQ(framesReassembled.size(), framesSent);
  EXPECT_TRUE(sawKey);
  EXPECT_TRUE(sawPredicted);
}

// --- Loss repair: parity and key-frame requests ---

TEST(ToolsDissector, ShowsParityWithTheFrameItRepairsAndKeyFrameRequests) {
  velmora::test::UdpReceiver catcher;
  catcher.StartCollecting();
  host::test::VelmoraProcess velmora;
  const host::test::Outcome sent =
      velmora.Run({"send", "--remote", "127.0.0.1:" + std::to_string(catcher.Port()), "--size",
                   "CIF", "--seconds", "2", "--name", "Alice", "--repair", "50"});
  ASSERT_EQ(sent.status, 0) << sent.err;
  const auto summary = sent.Json();
  ASSERT_TRUE(summary.has_value()) << sent.out;
  const uint64_t datagramsSent = (*summary)["datagrams_sent"].get<uint64_t>();
  for (int i = 0; i < 250 && catcher.CollectedCount() < datagramsSent; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  std::vector<Bytes> datagrams = catcher.StopCollecting();
  ASSERT_EQ(datagrams.size(), datagramsSent);
  EXPECT_GT((*summary)["parity_sent"].get<uint64_t>(), 0u);
  // A receiver's request, as one would send it.
  Bytes request(net::kKeyFrameRequestSize);
  net::WriteKeyFrameRequest(request, 4660, 3);
  datagrams.push_back(request);

  const TsharkRun run = Dissect(
      ToPort(datagrams), "repair",
      {"velmora.kind", "velmora.repair.kind", "velmora.parity.frame", "velmora.parity.group",
       "velmora.parity.groups", "velmora.parity.pieces", "velmora.parity.frame_check",
       "velmora.parity.piece", "velmora.parity.piece_length", "velmora.name", "velmora.drop",
       "velmora.frame.complete", "velmora.request.frame", "velmora.request.number"});
  ASSERT_EQ(run.rows.size(), datagrams.size());
  size_t parity = 0;
  for (size_t i = 0; i + 1 < datagrams.size(); ++i) {
    SCOPED_TRACE("datagram " + std::to_string(i + 1));
    const Bytes& d = datagrams[i];
    const uint16_t seq = static_cast<uint16_t>(d[2] << 8 | d[3]);
    const net::RepairDatagram r = net::ParseRepairDatagram(d);
    if (r.kind != net::RepairKind::kParity) {
      // The video as without parity: every frame complete.
      EXPECT_EQ(run.At(i, "velmora.kind"), "VideoPacket");
      EXPECT_EQ(run.At(i, "velmora.frame.complete"), "1");
      continue;
    }
    ++parity;
    EXPECT_EQ(run.At(i, "velmora.kind"), "Parity");
    EXPECT_EQ(run.At(i, "velmora.repair.kind"), "parity");
    EXPECT_EQ(run.At(i, "velmora.drop"), "padding or extension");
    EXPECT_EQ(run.At(i, "velmora.parity.frame"), std::to_string(seq));
    EXPECT_EQ(run.At(i, "velmora.parity.group"), std::to_string(r.parity.group));
    EXPECT_EQ(run.At(i, "velmora.parity.groups"), std::to_string(r.parity.groups));
    EXPECT_EQ(run.At(i, "velmora.parity.pieces"), std::to_string(r.parity.pieces));
    EXPECT_EQ(run.At(i, "velmora.parity.frame_check"), Hex32(r.parity.frameCheck));
    EXPECT_EQ(run.At(i, "velmora.name"), "Alice");
    // The datagrams of the frame that the group holds, counted from 1, and their lengths.
    std::string pieces, lengths;
    for (size_t k = 0; k < r.parity.EntryCount(); ++k) {
      if (k > 0) {
        pieces.push_back('|');
        lengths.push_back('|');
      }
      pieces.append(std::to_string(r.parity.PieceIndex(k) + 1));
      lengths.append(std::to_string(r.parity.Entry(k).length));
    }
    EXPECT_EQ(run.At(i, "velmora.parity.piece"), pieces);
    EXPECT_EQ(run.At(i, "velmora.parity.piece_length"), lengths);
    // The frame it repairs comes right behind.
    ASSERT_LT(i + 1, datagrams.size());
    const Bytes& next = datagrams[i + 1];
    EXPECT_EQ(static_cast<uint16_t>(next[2] << 8 | next[3]), seq);
  }
  EXPECT_EQ(parity, (*summary)["parity_sent"].get<uint64_t>());
  const size_t last = datagrams.size() - 1;
  EXPECT_EQ(run.At(last, "velmora.kind"), "KeyFrameRequest");
  EXPECT_EQ(run.At(last, "velmora.repair.kind"), "key-frame request");
  EXPECT_EQ(run.At(last, "velmora.request.frame"), "4660");
  EXPECT_EQ(run.At(last, "velmora.request.number"), "3");
  EXPECT_EQ(run.At(last, "velmora.drop"), "padding or extension");
}

// --- KeepAlivePackets ---

TEST(ToolsDissector, ShowsAReceiversKeepAlivePacketsAndOnesWithAName) {
  velmora::test::UdpReceiver sender;  // where the receiver's KeepAlivePackets go
  sender.StartCollecting();
  host::test::VelmoraProcess velmora;
  const uint16_t local = host::test::FreeLoopbackPort();  // nothing is sent there
  const host::test::Outcome received =
      velmora.Run({"recv", "--local", "127.0.0.1:" + std::to_string(local), "--remote",
                   "127.0.0.1:" + std::to_string(sender.Port()), "--seconds", "1"});
  EXPECT_EQ(received.status, 1) << "nothing was sent to it: " << received.err;
  std::vector<Bytes> keepAlives = sender.StopCollecting();
  ASSERT_FALSE(keepAlives.empty()) << received.err;
  for (const Bytes& k : keepAlives) ASSERT_EQ(k.size(), net::kHeaderSize);

  // A KeepAlivePacket of a process with a name and a capture device: 28 bytes, the source
  // id least significant byte first.
  // clang-format off
  const Bytes named = {
      0x84, 0xA1,              // version 2, CSRC count 4; marker, payload type 33
      0x12, 0x34,              // sequence number 4660
      0x00, 0x01, 0x00, 0x02,  // timestamp 65538
      0x78, 0x56, 0x34, 0x12,  // source id 0x12345678
      'B', 'o', 'b', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  // clang-format on
  keepAlives.push_back(named);

  const TsharkRun run =
      Dissect(ToPort(keepAlives), "keepalive",
              {"velmora.kind", "velmora.marker", "velmora.seq", "velmora.timestamp",
               "velmora.source_id", "velmora.frame_length", "velmora.name", "velmora.drop"});
  ASSERT_EQ(run.rows.size(), keepAlives.size());
  for (size_t i = 0; i < keepAlives.size(); ++i) {
    SCOPED_TRACE("datagram " + std::to_string(i + 1));
    const Bytes& k = keepAlives[i];
    EXPECT_EQ(run.At(i, "velmora.kind"), "KeepAlivePacket");
    EXPECT_EQ(run.At(i, "velmora.marker"), "1");
    EXPECT_EQ(run.At(i, "velmora.seq"), std::to_string((k[2] << 8) | k[3]));
    EXPECT_EQ(run.At(i, "velmora.timestamp"), std::to_string((static_cast<uint32_t>(k[4]) << 24) |
                                                             (k[5] << 16) | (k[6] << 8) | k[7]));
    EXPECT_EQ(run.At(i, "velmora.source_id"), Hex32(Le32(k, 8)));
    EXPECT_EQ(run.At(i, "velmora.frame_length"), "");
    const bool withName = k.size() > net::kHeaderSize;
    EXPECT_EQ(run.At(i, "velmora.name"), withName ? "Bob" : "");
    // Receivers drop a KeepAlivePacket without a name block for its length.
    EXPECT_EQ(run.At(i, "velmora.drop"), withName ? "" : "too short");
    EXPECT_EQ(Has(run.At(i, "_ws.expert.message"), "a KeepAlivePacket without a name block"),
              !withName);
  }
  EXPECT_EQ(run.At(keepAlives.size() - 1, "velmora.source_id"), "0x12345678");
  EXPECT_EQ(run.At(keepAlives.size() - 1, "velmora.seq"), "4660");
}

// --- The source a receiver keeps to ---

// One-datagram key frames from two sources to one receiver: the second source's are
// dropped while the first speaks, and taken once it has been silent for a second.
TEST(ToolsDissector, AnotherSourceIsDroppedUntilTheSourceFellSilent) {
  const Bytes payload(40, 0x11);
  const auto key = [&](uint16_t seq, uint16_t srcPort, uint32_t gapMs) {
    UdpPacket p;
    p.srcPort = srcPort;
    p.payload = net::test::MakeDatagram(seq, true, static_cast<uint32_t>(payload.size()), payload);
    p.gapMs = gapMs;
    return p;
  };
  const std::vector<UdpPacket> packets = {
      key(10, 50000, 1),     // the first frame that completes: its source is kept to
      key(500, 50001, 1),    // another source
      key(11, 50000, 1),     // the source again
      key(501, 50001, 999),  // 999 ms after the source's last: still another
      key(502, 50001, 1),    // a second after: taken
      key(12, 50000, 1),     // and now the first is the other one
  };
  const TsharkRun run =
      Dissect(packets, "sources", {"velmora.seq", "velmora.drop", "velmora.outcome"}, {"-2"});
  ASSERT_EQ(run.rows.size(), packets.size());
  const std::vector<std::string> drops = {"", "another source", "", "another source",
                                          "", "another source"};
  for (size_t i = 0; i < packets.size(); ++i) {
    SCOPED_TRACE("datagram " + std::to_string(i + 1));
    EXPECT_EQ(run.At(i, "velmora.drop"), drops[i]);
    EXPECT_EQ(run.At(i, "velmora.outcome"), drops[i].empty() ? "frame complete" : "dropped");
  }
  EXPECT_TRUE(Has(run.At(1, "_ws.expert.message"), "another source"))
      << run.At(1, "_ws.expert.message");
}

// --- Registration: the port preference and the heuristic ---

// An SSRC that could be a frame length, so that only the shape tells RTP from ours.
void SmallSsrc(Bytes& rtp) {
  rtp[8] = 0;
  rtp[9] = 0;
  rtp[10] = 0x10;
  rtp[11] = 0;
}

TEST(ToolsDissector, OnOtherPortsTakesOnlyWhatAReceiverAcceptsAndLeavesRtpAlone) {
  net::test::StreamOptions options;
  options.frames = 1;
  const auto frames = net::test::EncodeStream(options);
  ASSERT_EQ(frames.size(), 1u);
  // clang-format off
  const Bytes keepAlive = {0x84, 0xA1, 0, 7, 0, 0, 3, 0x20, 1, 2, 3, 4,
                           'E', 'v', 'e', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  Bytes g711(12 + 160, 0xD5);  // RTP, payload type 0, 20 ms of G.711
  g711[0] = 0x80; g711[1] = 0x00;
  Bytes mp2t(12 + 7 * 188, 0x47);  // RTP, payload type 33: seven transport stream packets
  mp2t[0] = 0x80; mp2t[1] = 0x21;
  SmallSsrc(mp2t);
  Bytes csrcList(12 + 8 + 100, 0x11);  // RTP with two contributing sources
  csrcList[0] = 0x82; csrcList[1] = 0x22;
  SmallSsrc(csrcList);
  // clang-format on
  struct Case {
    const char* what;
    Bytes bytes;
    bool ours;
  } const cases[] = {
      {"a VideoPacket", frames[0].datagrams[0], true},
      {"a KeepAlivePacket with a name", keepAlive, true},
      {"RTP with G.711", g711, false},
      {"RTP with an MPEG-2 transport stream", mp2t, false},
      {"RTP with a CSRC list", csrcList, false},
      {"a datagram a receiver drops", {0x40, 0x21, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0xAA}, false},
  };
  std::vector<Bytes> datagrams;
  for (const Case& c : cases) datagrams.push_back(c.bytes);
  const std::vector<UdpPacket> packets = ToPort(datagrams, 41000);
  {
    const TsharkRun run = Dissect(packets, "heuristic", {"frame.protocols", "velmora.kind"});
    for (size_t i = 0; i < std::size(cases); ++i) {
      SCOPED_TRACE(cases[i].what);
      EXPECT_EQ(Has(run.At(i, "frame.protocols"), "velmora"), cases[i].ours)
          << run.At(i, "frame.protocols");
    }
  }
  {
    // Named as our port, every datagram is ours, and the one a receiver drops says why.
    const TsharkRun run =
        Dissect(packets, "port", {"frame.protocols", "velmora.drop"}, {"-o", "velmora.port:41000"});
    for (size_t i = 0; i < std::size(cases); ++i) {
      SCOPED_TRACE(cases[i].what);
      EXPECT_TRUE(Has(run.At(i, "frame.protocols"), "velmora")) << run.At(i, "frame.protocols");
    }
    EXPECT_EQ(run.At(std::size(cases) - 1, "velmora.drop"), "bad version");
  }
}

}  // namespace
}  // namespace tools::test
