// The dissector against the receiver: captures run through tshark with the dissector and
// through the product's own validation and assembler (tests/tools/receiver_replay.h) must
// give the same verdict for every datagram (dropped and why, kept, frame complete, frame
// discarded) and for every frame (its datagrams, where each went, how the frame ended, its
// bytes when whole). The captures are real encoded streams, cut as a sender cuts them and
// in other piece sizes, impaired by the impairing relay's own core (udp-impair's Impairer)
// with fixed seeds, and crafted cases for the rules that impairment rarely meets. Each
// stream goes to a destination of its own, so one tshark run holds many receivers.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "net/datagram_parser.h"
#include "net/frame_assembler.h"
#include "net/wire_format.h"
#include "tests/net/test_stream.h"
#include "tests/tools/receiver_replay.h"
#include "tests/tools/tshark_run.h"
#include "tools/pcap/pcap_writer.h"
#include "tools/udp_impair/impairer.h"

namespace tools::test {
namespace {

using pcap::UdpPacket;
using pcap::WritePcap;

using Bytes = std::vector<uint8_t>;

// A capture and, per packet, what it belongs to (for the messages).
struct Capture {
  std::vector<UdpPacket> packets;
  std::vector<std::string> labels;

  void Add(const std::string& label, uint32_t dstIp, const std::vector<Bytes>& datagrams) {
    for (const Bytes& d : datagrams) {
      UdpPacket p;
      p.dstIp = dstIp;
      p.payload = d;
      packets.push_back(std::move(p));
      labels.push_back(label);
    }
  }
};

std::string Hex(const Bytes& bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string text;
  text.reserve(bytes.size() * 2);
  for (uint8_t b : bytes) {
    text.push_back(kDigits[b >> 4]);
    text.push_back(kDigits[b & 15]);
  }
  return text;
}

bool Has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

const std::vector<std::string> kFields = {
    "frame.number",        "frame.protocols",        "_ws.expert.message",
    "velmora.drop",        "velmora.outcome",        "velmora.frame.seq",
    "velmora.frame.first", "velmora.frame.index",    "velmora.frame.offset",
    "velmora.frame.end",   "velmora.frame.complete", "velmora.reassembled.length",
    "velmora.frame.bytes"};

// Runs the capture through both and compares them packet by packet; the first mismatches
// are reported with the stream they belong to.
void ExpectSameVerdicts(const Capture& capture, const std::string& name,
                        const std::vector<std::string>& extra = {}) {
  const std::string pcap = ::testing::TempDir() + "velmora_differential_" + name + "_" +
                           std::to_string(getpid()) + ".pcap";
  ASSERT_TRUE(WritePcap(pcap, capture.packets));
  const TsharkRun run = RunTshark(pcap, kFields, extra);
  std::remove(pcap.c_str());
  ASSERT_EQ(run.status, 0) << run.err;
  ASSERT_EQ(run.out.find("Lua Error"), std::string::npos) << run.out.substr(0, 2000);
  ASSERT_EQ(run.err.find("Lua"), std::string::npos) << run.err;
  ASSERT_EQ(run.rows.size(), capture.packets.size());

  const Replay replay = ReplayThroughReceiver(capture.packets);
  int mismatches = 0;
  auto expect = [&](size_t i, const std::string& field, const std::string& want) {
    const std::string& got = run.At(i, field);
    if (got == want) return;
    if (++mismatches <= 20) {
      ADD_FAILURE() << capture.labels[i] << ", packet " << i + 1 << ": " << field << " is \""
                    << got.substr(0, 200) << "\", the receiver says \"" << want.substr(0, 200)
                    << "\"\n  outcome " << replay.datagrams[i].outcome << ", expert "
                    << run.At(i, "_ws.expert.message");
    }
  };
  std::vector<size_t> counts(4);
  for (size_t i = 0; i < capture.packets.size(); ++i) {
    const ReceivedDatagram& d = replay.datagrams[i];
    if (!d.read) {
      // A receiver reads nothing from an empty datagram; nor is it ours to dissect.
      EXPECT_FALSE(Has(run.At(i, "frame.protocols"), "velmora")) << capture.labels[i];
      continue;
    }
    expect(i, "velmora.drop", d.drop);
    expect(i, "velmora.outcome", d.outcome);
    if (d.frame) {
      const ReceivedFrame& frame = replay.frames[*d.frame];
      expect(i, "velmora.frame.seq", std::to_string(frame.sequence));
      expect(i, "velmora.frame.first", std::to_string(frame.first));
      expect(i, "velmora.frame.index", std::to_string(d.index));
      expect(i, "velmora.frame.offset", std::to_string(d.offset));
      expect(i, "velmora.frame.end", frame.end);
      expect(i, "velmora.frame.complete", frame.end == kFrameComplete ? "1" : "0");
    } else {
      expect(i, "velmora.frame.first", "");
    }
    expect(i, "velmora.reassembled.length", d.completes ? std::to_string(d.frameBytes.size()) : "");
    expect(i, "velmora.frame.bytes", d.completes ? Hex(d.frameBytes) : "");
    const std::string& expert = run.At(i, "_ws.expert.message");
    const bool abandonNote = Has(expert, "a receiver abandons frame");
    if (abandonNote != d.abandons.has_value() ||
        (d.abandons && !Has(expert, "abandons frame " + std::to_string(*d.abandons) + ","))) {
      expect(i, "_ws.expert.message",
             d.abandons ? "... abandons frame " + std::to_string(*d.abandons) + ", ..." : "");
    }
    if (!d.drop.empty()) ++counts[0];
    if (d.outcome == "kept") ++counts[1];
    if (d.outcome == "frame complete") ++counts[2];
    if (d.outcome == "frame discarded") ++counts[3];
  }
  EXPECT_EQ(mismatches, 0) << "packets whose verdicts differ (the first 20 are shown)";
  std::printf("%s: %zu datagrams, %zu dropped, %zu kept, %zu frames complete, %zu discarded\n",
              name.c_str(), capture.packets.size(), counts[0], counts[1], counts[2], counts[3]);
}

// --- Streams ---

// Two encoded streams: CIF with a name whose numbers run through 65535 to 0, and QCIF
// without one; key frames every few frames.
const std::vector<net::test::StreamFrame>& Stream(int which) {
  static const std::vector<net::test::StreamFrame> streams[2] = {
      [] {
        net::test::StreamOptions o;
        o.frames = 40;
        o.firstSequence = 65500;
        o.keyInterval = 4;
        o.name = "Alice";
        return net::test::EncodeStream(o);
      }(),
      [] {
        net::test::StreamOptions o;
        o.width = 176;
        o.height = 144;
        o.frames = 40;
        o.firstSequence = 1;
        o.keyInterval = 3;
        return net::test::EncodeStream(o);
      }()};
  return streams[which];
}

size_t PrefixOf(const Bytes& datagram) {
  return net::kHeaderSize + 4u * (datagram[0] & 0x0F);
}

// A frame's datagrams cut again into pieces of the sizes piece() gives (each 1 to 800),
// with the frame's own header and name block in front of each.
std::vector<Bytes> Recut(const std::vector<Bytes>& datagrams,
                         const std::function<size_t()>& piece) {
  if (datagrams.empty()) return {};
  const size_t prefix = PrefixOf(datagrams[0]);
  Bytes frame;
  for (const Bytes& d : datagrams) frame.insert(frame.end(), d.begin() + prefix, d.end());
  std::vector<Bytes> out;
  for (size_t at = 0; at < frame.size();) {
    const size_t n = std::min(piece(), frame.size() - at);
    Bytes d(datagrams[0].begin(), datagrams[0].begin() + prefix);
    d.insert(d.end(), frame.begin() + at, frame.begin() + at + n);
    out.push_back(std::move(d));
    at += n;
  }
  return out;
}

// A KeepAlivePacket with a name block, as a process that sends and receives sends it: the
// next frame's number, marker set, the source id in the length word's place.
Bytes KeepAlive(uint16_t sequence, uint32_t sourceId) {
  Bytes k = {0x84,
             0xA1,
             static_cast<uint8_t>(sequence >> 8),
             static_cast<uint8_t>(sequence),
             0,
             0,
             0,
             0,
             static_cast<uint8_t>(sourceId),
             static_cast<uint8_t>(sourceId >> 8),
             static_cast<uint8_t>(sourceId >> 16),
             static_cast<uint8_t>(sourceId >> 24)};
  const char name[16] = "Bob";
  k.insert(k.end(), name, name + 16);
  return k;
}

// One seed's stream as it leaves the sender: which stream, from which frame on (so that
// some captures begin inside it, with predicted frames), cut in which sizes, with
// KeepAlivePackets of a receiving peer among the datagrams.
std::vector<Bytes> SentStream(uint64_t seed) {
  const auto& frames = Stream(static_cast<int>(seed % 2));
  std::mt19937 random(static_cast<unsigned>(seed));
  const size_t cuts[] = {net::kPayloadLimit, 799, 500, 100, 0};  // 0: 1 to 800 at random
  const size_t cut = cuts[seed % 5];
  auto piece = [&]() -> size_t {
    return cut != 0 ? cut : std::uniform_int_distribution<size_t>(1, 800)(random);
  };
  std::vector<Bytes> out;
  for (size_t f = (seed / 2) % 3; f < frames.size(); ++f) {
    for (Bytes& d : Recut(frames[f].datagrams, piece)) {
      out.push_back(std::move(d));
      if (random() % 40 == 0) {
        // Source id 0 (a process without a camera) in one seed of four.
        const uint32_t source = seed % 4 == 3 ? 0 : static_cast<uint32_t>(random());
        out.push_back(KeepAlive(static_cast<uint16_t>(frames[f].sequence + 1), source));
      }
    }
  }
  return out;
}

std::vector<Bytes> Impair(const std::vector<Bytes>& sent, const faults::Impairments& impair,
                          uint64_t seed) {
  faults::Impairer impairer(impair, seed);
  std::vector<faults::Outgoing> out;
  int64_t now = 0;
  for (const Bytes& d : sent) impairer.Arrive(d, now += 1000, &out);
  impairer.Release(now, &out);
  std::stable_sort(out.begin(), out.end(),
                   [](const faults::Outgoing& a, const faults::Outgoing& b) {
                     return a.dueUs != b.dueUs ? a.dueUs < b.dueUs : a.order < b.order;
                   });
  std::vector<Bytes> bytes;
  for (faults::Outgoing& o : out) bytes.push_back(std::move(o.bytes));
  return bytes;
}

TEST(ToolsDissectorDifferential, TheStreamsAreThere) {
  ASSERT_EQ(Stream(0).size(), 40u);
  ASSERT_EQ(Stream(1).size(), 40u);
  for (int s = 0; s < 2; ++s) {
    const auto keys = std::count_if(Stream(s).begin(), Stream(s).end(),
                                    [](const net::test::StreamFrame& f) { return f.key; });
    EXPECT_GE(keys, 3) << "stream " << s;
    EXPECT_LT(keys, 20) << "stream " << s;
  }
}

// --- Impaired streams, many seeds ---

struct Impairment {
  const char* name;
  faults::Impairments impair;
};

const Impairment kImpairments[] = {
    {"Loss3", {.loss = 0.03}},
    {"Loss10InBurstsOf3", {.loss = 0.10, .burst = 3}},
    {"Duplicate10", {.dup = 0.10}},
    {"Reorder10By3", {.reorder = 0.10, .depth = 3}},
    {"Cut5", {.truncate = 0.05}},
    {"Flip2", {.flip = 0.02}},
    {"Everything",
     {.loss = 0.03, .dup = 0.05, .reorder = 0.05, .depth = 2, .truncate = 0.02, .flip = 0.01}},
};

void PrintTo(const Impairment& impairment, std::ostream* out) {
  *out << impairment.name;
}

class ToolsDissectorImpaired : public ::testing::TestWithParam<Impairment> {};

TEST_P(ToolsDissectorImpaired, GivesTheReceiversVerdictForEveryDatagramAndFrame) {
  ASSERT_FALSE(Stream(0).empty());
  ASSERT_FALSE(Stream(1).empty());
  Capture capture;
  const uint64_t kSeeds = 10;
  for (uint64_t seed = 1; seed <= kSeeds; ++seed) {
    capture.Add(std::string(GetParam().name) + " seed " + std::to_string(seed),
                0x7F000001u + static_cast<uint32_t>(seed),
                Impair(SentStream(seed), GetParam().impair, seed));
  }
  // Half of the runs keep no frame's bytes, so tshark's second pass builds them again.
  const bool keepNone = (&GetParam() - kImpairments) % 2 == 1;
  ExpectSameVerdicts(
      capture, GetParam().name,
      keepNone ? std::vector<std::string>{"-o", "velmora.kept_mb:0"} : std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Seeds, ToolsDissectorImpaired, ::testing::ValuesIn(kImpairments),
                         [](const auto& info) { return std::string(info.param.name); });

// --- Crafted cases ---

std::vector<Bytes> Renumbered(std::vector<Bytes> datagrams, uint16_t sequence) {
  for (Bytes& d : datagrams) {
    d[2] = static_cast<uint8_t>(sequence >> 8);
    d[3] = static_cast<uint8_t>(sequence);
  }
  return datagrams;
}

void SetLengthWord(Bytes& d, uint32_t w) {
  d[8] = static_cast<uint8_t>(w >> 24);
  d[9] = static_cast<uint8_t>(w >> 16);
  d[10] = static_cast<uint8_t>(w >> 8);
  d[11] = static_cast<uint8_t>(w);
}

std::vector<Bytes> Frames(int which, size_t from, size_t to) {
  std::vector<Bytes> out;
  for (size_t f = from; f < to; ++f) {
    for (const Bytes& d : Stream(which)[f].datagrams) out.push_back(d);
  }
  return out;
}

size_t FirstKeyAfter(int which, size_t from) {
  const auto& s = Stream(which);
  for (size_t f = from; f < s.size(); ++f) {
    if (s[f].key) return f;
  }
  return s.size();
}

// clang-format off
const std::vector<Bytes> kInvalid = {
  {0x40, 0x21, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0xAA},        // version 1
  {0xC0, 0x21, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0xAA},        // version 3
  {0xA0, 0x21, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0xAA},        // padding bit
  {0x90, 0x21, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0xAA},        // extension bit
  {0x80, 0x20, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0xAA},        // payload type 32
  {0x80, 0xA3, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0xAA},        // payload type 35
  {0x80, 0x00, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0xAA},        // payload type 0
  {0x80, 0x21, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1},              // the header alone
  {0x80},                                                  // one byte
  {0x8F, 0x21, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0xAA, 0xBB},  // CSRC list past the end
  {0x84, 0x21, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1, 'A', 'l'},    // name block cut short
  // Accepted: the other payload types, the marker, the shortest datagram, a CSRC list.
  {0x80, 0x9F, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0xAA},        // 31, key: a frame of 1 byte
  {0x80, 0x22, 0, 2, 0, 0, 0, 0, 0, 0, 0, 1, 0xAA},        // 34: the next, predicted
  {0x81, 0xA1, 0, 3, 0, 0, 0, 0, 0, 0, 0, 2, 1, 2, 3, 4, 5, 6},  // a CSRC list, 2 bytes
  {0x80, 0x21, 0, 9, 0, 0, 0, 0, 0, 0, 0, 1, 0xAA},        // after a gap, predicted
};
// clang-format on

TEST(ToolsDissectorDifferential, CraftedCasesGetTheReceiversVerdict) {
  ASSERT_FALSE(Stream(0).empty());
  ASSERT_FALSE(Stream(1).empty());
  Capture capture;
  uint32_t destination = 0x7F000101;
  auto add = [&](const std::string& label, const std::vector<Bytes>& datagrams) {
    capture.Add(label, destination++, datagrams);
  };

  add("datagrams a receiver refuses, then frames of one byte", kInvalid);

  // A capture that begins with predicted frames: dropped until the key frame.
  add("predicted frames before the first key frame", Frames(1, 1, FirstKeyAfter(1, 1) + 3));

  {
    // More bytes under one number than any frame can have: given up at the ceiling, and
    // the count starts again from the front.
    const Bytes piece(net::kPayloadLimit, 0x5A);
    std::vector<Bytes> d;
    for (int i = 0; i < 380; ++i) d.push_back(net::test::MakeDatagram(20, true, 400000, piece));
    for (const Bytes& k : Frames(1, 0, 2)) d.push_back(k);
    add("a frame that never completes", d);
  }
  {
    // A payload larger than the room left in the buffer, then the ceiling.
    const Bytes piece(net::kPayloadLimit, 0x33), large(3300, 0x44);
    std::vector<Bytes> d;
    for (int i = 0; i < 371; ++i) d.push_back(net::test::MakeDatagram(30, true, 400000, piece));
    d.push_back(net::test::MakeDatagram(30, true, 400000, large));
    for (int i = 0; i < 4; ++i) d.push_back(net::test::MakeDatagram(30, true, 400000, piece));
    add("a payload that does not fit", d);
  }
  {
    // A peer's KeepAlivePacket in the middle of a frame abandons it; the next frame begins
    // with it.
    const auto& s = Stream(1);
    std::vector<Bytes> d = {s[0].datagrams[0], KeepAlive(s[1].sequence, 0x12345678)};
    for (size_t k = 1; k < s[0].datagrams.size(); ++k) d.push_back(s[0].datagrams[k]);
    for (const Bytes& k : Frames(1, 1, 3)) d.push_back(k);
    add("a KeepAlivePacket inside a frame", d);
  }
  {
    // One without a camera (source id 0) when nothing is assembled: an empty frame that
    // completes, which the decoder then refuses.
    std::vector<Bytes> d = Frames(1, 0, 1);
    d.push_back(KeepAlive(50, 0));
    for (const Bytes& k : Frames(1, 1, 3)) d.push_back(k);
    add("a KeepAlivePacket of length word 0", d);
  }
  {
    // 65535, then a predicted 0: a gap, discarded; a key frame numbered 0 completes but
    // leaves the receiver unsynchronised.
    const size_t key = FirstKeyAfter(1, 1);
    std::vector<Bytes> d = Renumbered(Frames(1, 0, 1), 65535);
    for (const Bytes& k : Renumbered(Frames(1, 1, 2), 0)) d.push_back(k);
    for (const Bytes& k : Renumbered(Frames(1, key, key + 1), 0)) d.push_back(k);
    for (const Bytes& k : Renumbered(Frames(1, key + 1, key + 2), 1)) d.push_back(k);
    add("numbers through 65535 and 0", d);
  }
  {
    // A lost frame: the next predicted frames are discarded and dropped until a key frame.
    const size_t key = FirstKeyAfter(1, 1);
    std::vector<Bytes> d = Frames(1, 0, 1);
    for (const Bytes& k : Frames(1, 2, key + 2)) d.push_back(k);
    add("a whole frame lost", d);
  }
  {
    // Repeated datagrams: inside a frame (it runs past its length) and after it completed.
    const auto& s = Stream(0);
    std::vector<Bytes> d = {s[0].datagrams[0], s[0].datagrams[0]};
    for (size_t k = 1; k < s[0].datagrams.size(); ++k) d.push_back(s[0].datagrams[k]);
    for (const Bytes& k : Frames(0, FirstKeyAfter(0, 1), FirstKeyAfter(0, 1) + 1)) d.push_back(k);
    d.push_back(d.back());
    for (const Bytes& k : Frames(0, FirstKeyAfter(0, 1) + 1, FirstKeyAfter(0, 1) + 3))
      d.push_back(k);
    add("repeated datagrams", d);
  }
  {
    // A length word that says the frame ends early: it completes twice.
    std::vector<Bytes> d = Frames(0, 0, 1);
    ASSERT_GE(d.size(), 2u);
    SetLengthWord(d[0], static_cast<uint32_t>(d[0].size() - PrefixOf(d[0])));
    for (const Bytes& k : Frames(0, 1, 3)) d.push_back(k);
    add("a length word that ends the frame early", d);
  }
  {
    // Predicted frames cut into pieces of 1 byte behind a key frame as sent.
    std::vector<Bytes> d = Frames(1, 0, 1);
    for (size_t f = 1; f < 3; ++f) {
      for (const Bytes& k : Recut(Stream(1)[f].datagrams, [] { return size_t{1}; })) d.push_back(k);
    }
    add("pieces of one byte", d);
  }
  {
    // Every frame cut at 799 and 500, reordered inside one frame.
    std::vector<Bytes> d;
    for (size_t f = 0; f < 4; ++f) {
      const size_t size = f % 2 ? 500 : 799;
      for (const Bytes& k : Recut(Stream(0)[f].datagrams, [size] { return size; })) d.push_back(k);
    }
    if (d.size() >= 3) std::swap(d[0], d[1]);
    add("pieces of 799 and 500, two swapped", d);
  }
  capture.packets.push_back(UdpPacket{});  // an empty datagram
  capture.labels.push_back("an empty datagram");

  ExpectSameVerdicts(capture, "crafted");
}

}  // namespace
}  // namespace tools::test
