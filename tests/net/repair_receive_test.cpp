// Loss repair on the receiving side, without the control: a sender that keeps to the
// datagram format and our receiver with repair on see each other as before; our parity is
// dropped by our receiver with repair off as by any peer of the format; a lost datagram is
// rebuilt and the stream goes on; a key-frame request read here goes to the process's
// sender; a receiver that waits for a key frame asks at most once every 250 ms, only while
// video comes. Real encoded frames, fixed losses, a driven clock.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <vector>

#include "net/frame_repair.h"
#include "net/packetizer.h"
#include "net/repair_format.h"
#include "net/wire_format.h"
#include "receiving/receive_counts.h"
#include "receiving/receive_path.h"
#include "receiving/receiver.h"
#include "receiving/repair_path.h"
#include "state/process_state.h"
#include "tests/net/loopback_socket.h"
#include "tests/net/test_stream.h"
#include "tests/support/seed_peer.h"
#include "tests/support/test_clock.h"

namespace net::test {
namespace {

using ::receiving::Count;
using ::receiving::Processed;
using velmora::test::SeedBytes;
using velmora::test::SeedDatagrams;

struct Frame {
  std::vector<uint8_t> bytes;
  uint16_t sequence;
  uint32_t timestamp;
  bool key;
};

std::vector<Frame> Frames(int count) {
  std::vector<Frame> frames;
  for (const StreamFrame& f : EncodeStream({.frames = count, .firstSequence = 300})) {
    Frame out{{}, f.sequence, 0, f.key};
    for (const Datagram& d : f.datagrams)
      out.bytes.insert(out.bytes.end(), d.begin() + 12, d.end());
    out.timestamp = 800u * f.sequence;
    frames.push_back(std::move(out));
  }
  return frames;
}

// Our sender's datagrams of a frame with repair on: its parity, then a seed sender's.
std::vector<SeedBytes> WithParity(const Frame& f, int overhead) {
  std::vector<SeedBytes> pieces = SeedDatagrams(f.bytes, f.sequence, f.timestamp, f.key, "");
  std::vector<uint8_t> block = pieces[0];
  block.resize(kHeaderSize);
  block.insert(block.end(), f.bytes.begin(), f.bytes.end());
  const size_t n = pieces.size();
  std::vector<uint32_t> checks;
  for (const SeedBytes& p : pieces) checks.push_back(Crc32(std::span(p).subspan(kHeaderSize)));
  const size_t groups = ParityGroupCount(n, overhead);
  std::vector<SeedBytes> out;
  for (size_t g = 0; g < groups; ++g) {
    SeedBytes d(kMaxParityDatagram);
    d.resize(WriteParityDatagram(d, block, kHeaderSize, f.bytes.size(), groups, g, checks,
                                 Crc32(f.bytes)));
    out.push_back(std::move(d));
  }
  out.insert(out.end(), pieces.begin(), pieces.end());
  return out;
}

struct Receiver {
  explicit Receiver(bool repair, bool requests) {
    EXPECT_TRUE(receive.m_pDatagramBuf.Allocate(kBufferSize));
    EXPECT_TRUE(receive.m_pDecodedImage.Allocate(::receiving::kDecodedImageBytes));
    EXPECT_TRUE(receive.m_pFrameBuf.Allocate(kBufferSize));
    receive.counts = ::receiving::MakeReceiveCounters();
    receive.repair.useParity = repair && AllocateRepair(receive.repair);
    receive.repair.askForKeyFrames = requests;
  }
  Processed Feed(const SeedBytes& d) {
    std::copy(d.begin(), d.end(), receive.m_pDatagramBuf.get());
    const Processed p = ::receiving::TakeDatagram(receive, state, d.size());
    if (p == Processed::kFrameComplete) Completed();
    return p;
  }
  // What a tick does once everything that came has been read.
  void EndOfTick() {
    ++state.nTimerTicks;
    FrameAssembler assembler(receive.m_pFrameBuf.span(), receive.m_nBytesAssembled, state.nLastSeq,
                             state.nAssemblingSeq, 16);
    if (const auto step = ::receiving::CompleteOpenFrame(receive, state, assembler, true)) {
      if (step->outcome == Outcome::kFrameComplete) Completed();
    }
  }
  void Completed() {
    completed.emplace_back(receive.m_pFrameBuf.get(),
                           receive.m_pFrameBuf.get() + receive.m_nBytesAssembled);
  }
  uint64_t Count(::receiving::Count c) const {
    return receive.counts->Value(static_cast<size_t>(c));
  }

  state::ReceiveState receive;
  state::ProcessVideoState state;
  std::vector<std::vector<uint8_t>> completed;
};

TEST(ReceiveRepair, ASeedSendersStreamIsReceivedAsWithRepairOff) {
  const auto frames = Frames(30);
  ASSERT_EQ(frames.size(), 30u);
  Receiver on(true, true), off(false, false);
  size_t index = 0;
  for (const Frame& f : frames) {
    const auto datagrams = SeedDatagrams(f.bytes, f.sequence, f.timestamp, f.key, "");
    for (size_t k = 0; k < datagrams.size(); ++k, ++index) {
      if (index % 17 == 5) continue;  // lost on the way, the same for both
      EXPECT_EQ(on.Feed(datagrams[k]), off.Feed(datagrams[k])) << "datagram " << index;
    }
    on.EndOfTick();
    off.EndOfTick();
  }
  EXPECT_EQ(on.completed, off.completed);
  EXPECT_EQ(on.state.nLastSeq, off.state.nLastSeq);
  EXPECT_EQ(on.Count(Count::kDatagramsRebuilt), 0u);
  EXPECT_LT(on.completed.size(), frames.size()) << "the losses cost frames";
}

TEST(ReceiveRepair, OurParityIsDroppedWithRepairOffAsByAnyPeerOfTheFormat) {
  const auto frames = Frames(12);
  Receiver off(false, false), plain(false, false);
  velmora::test::SeedReceiver seed;
  size_t parity = 0;
  for (const Frame& f : frames) {
    for (const SeedBytes& d : WithParity(f, 20)) {
      seed.Take(d);
      if ((d[0] & kExtensionBit) != 0) {
        ++parity;
        EXPECT_EQ(off.Feed(d), Processed::kInvalid);
        continue;
      }
      EXPECT_EQ(off.Feed(d), plain.Feed(d));
    }
  }
  EXPECT_EQ(off.completed, plain.completed);
  ASSERT_EQ(off.completed.size(), frames.size());
  EXPECT_EQ(seed.frames(), off.completed);
  EXPECT_EQ(seed.dropped(), parity);
  EXPECT_EQ(off.Count(Count::kPaddingOrExtension), parity);
}

TEST(ReceiveRepair, ALostDatagramOfEveryFrameIsRebuiltAndTheStreamGoesOn) {
  const auto frames = Frames(30);
  Receiver on(true, false);
  size_t lost = 0;
  for (const Frame& f : frames) {
    const auto datagrams = WithParity(f, 20);
    // The frame's last piece goes missing, or its only one.
    for (size_t k = 0; k + 1 < datagrams.size(); ++k) on.Feed(datagrams[k]);
    ++lost;
    on.EndOfTick();
  }
  ASSERT_EQ(on.completed.size(), frames.size());
  for (size_t i = 0; i < frames.size(); ++i) EXPECT_EQ(on.completed[i], frames[i].bytes);
  EXPECT_EQ(on.Count(Count::kDatagramsRebuilt), lost);
  EXPECT_EQ(on.Count(Count::kFrameAfterLoss), 0u);
  EXPECT_EQ(on.state.nLastSeq, frames.back().sequence);
}

TEST(ReceiveRepair, ARequestReadHereGoesToTheProcesssSender) {
  uint8_t request[kKeyFrameRequestSize];
  WriteKeyFrameRequest(request, 9, 1);
  const SeedBytes d(request, request + sizeof request);
  Receiver on(true, true), off(false, false);
  EXPECT_EQ(on.Feed(d), Processed::kKeyFrameRequest);
  EXPECT_EQ(on.state.nKeyFrameRequests.load(), 1u);
  EXPECT_EQ(on.Count(Count::kKeyFrameRequestsReceived), 1u);
  EXPECT_EQ(off.Feed(d), Processed::kInvalid);
  EXPECT_EQ(off.state.nKeyFrameRequests.load(), 0u);
  EXPECT_EQ(off.Count(Count::kPaddingOrExtension), 1u);
}

TEST(ReceiveRepair, AWaitingReceiverAsksAtMostEvery250MsAndOnlyWhileVideoComes) {
  velmora::test::TestClock clock(velmora::test::TestClock::Ticks::kDriven);
  LoopbackSocket sender;  // where the KeepAlivePackets go
  LoopbackSocket from;    // the send socket they leave from
  Receiver r(true, true);
  r.state.hSendSocket.store(from.fd());
  r.state.szSendRemoteIP.Set("127.0.0.1");
  r.state.usSendRemotePort.store(sender.Port());

  const auto tick = [&](DWORD at, bool video, int32_t lastSeq) {
    clock.Set(at);
    r.state.nLastSeq = lastSeq;
    r.receive.repair.videoSeen = video;
    ::receiving::AskForKeyFrameIfWaiting(r.receive, r.state);
  };
  // Synchronised, or nothing coming: no request.
  for (DWORD t = 0; t < 1000; t += 30) tick(10000 + t, true, 5);
  for (DWORD t = 0; t < 1000; t += 30) tick(20000 + t, false, 0);
  EXPECT_FALSE(sender.HasMore());
  // Three seconds of ticks while waiting for a key frame, video coming.
  for (DWORD t = 0; t <= 3000; t += 30) tick(30000 + t, true, 0);
  std::vector<uint16_t> numbers;
  while (sender.HasMore()) {
    const auto d = sender.Receive(0);
    ASSERT_TRUE(d.has_value());
    const RepairDatagram q = ParseRepairDatagram(*d);
    ASSERT_EQ(q.kind, RepairKind::kKeyFrameRequest);
    numbers.push_back(q.request.number);
  }
  // At 0, 270, 540, ... 2970: one per nine ticks.
  EXPECT_EQ(numbers.size(), 12u);
  EXPECT_TRUE(std::is_sorted(numbers.begin(), numbers.end()));
  EXPECT_EQ(r.Count(Count::kKeyFrameRequestsSent), numbers.size());
  // Synchronised still, but a frame was just given up incomplete: it asks at once.
  r.receive.repair.frameLost = true;
  tick(40000, true, 5);
  EXPECT_TRUE(sender.HasMore());
  r.state.hSendSocket.store(state::kNoSocket);
}

}  // namespace
}  // namespace net::test
