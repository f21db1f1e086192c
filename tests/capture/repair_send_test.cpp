// Loss repair on the sending side, with the real encoder on a driven clock: with repair off
// the datagrams are those of a sender that keeps to the datagram format, byte for byte; with
// it on, the same datagrams plus parity before each frame, which such a peer drops and which
// rebuilds any one lost datagram of a group; key-frame requests answered on the next frame,
// at most one forced key frame per 500 ms however many come, and never read off a socket
// that a receiver of the process reads.
#include <poll.h>
#include <sys/socket.h>

#include <gtest/gtest.h>

#include <mutex>
#include <vector>

#include "codec/limits.h"
#include "net/datagram_parser.h"
#include "net/frame_assembler.h"
#include "net/frame_repair.h"
#include "net/repair_format.h"
#include "platform/observe/stream_frames.h"
#include "platform/observe/window_counters.h"
#include "state/process_state.h"
#include "tests/capture/sending_fixture.h"
#include "tests/support/seed_peer.h"

namespace capture::test {
namespace {

using velmora::test::SeedBytes;
using velmora::test::SeedDatagrams;
using velmora::test::SeedReceiver;

constexpr DWORD kStart = 100000;

struct SentFrame {
  std::vector<uint8_t> bytes;
  bool key;
};

class RepairSendTest : public SendingFixture {
 protected:
  void SetUp() override {
    sent_.clear();
    // A frame numbered 0 would leave a receiver unsynchronised.
    state::VideoState().usSequence.store(1000);
    observer_ = platform::AddSentFrameObserver([this](const platform::CompletedStreamFrame& f) {
      std::lock_guard lock(mutex_);
      sent_.push_back({std::vector<uint8_t>(f.bytes.begin(), f.bytes.end()), f.keyFrame});
    });
  }
  void TearDown() override {
    platform::RemoveSentFrameObserver(observer_);
    SendingFixture::TearDown();
  }

  void Start(int overhead, bool requests, const char* name = "") {
    state::ProcessVideoState& state = state::VideoState();
    state.nRepairOverhead.store(overhead);
    state.bKeyFrameRequests.store(requests ? 1 : 0);
    state.nKeyInterval.store(300);  // no key frame of the encoder's own in these runs
    StartSending(352, 288, false, name, 25);
  }
  // Frames at 40 ms from `from` on, each handed after `before` ran.
  void DeliverFrames(int count, DWORD from, const std::function<void(int)>& before = {}) {
    for (int i = 0; i < count; ++i) {
      if (before) before(i);
      Deliver(StampedFrame(352, 288, false, i, 100 + i), from + 40 * static_cast<DWORD>(i));
    }
  }
  std::vector<SentFrame> Sent() {
    std::lock_guard lock(mutex_);
    return sent_;
  }
  // Sends a key-frame request to the send socket.
  void Ask() {
    sockaddr_in to = {};
    socklen_t len = sizeof to;
    ASSERT_EQ(
        getsockname(state::VideoState().hSendSocket.load(), reinterpret_cast<sockaddr*>(&to), &len),
        0);
    uint8_t request[net::kKeyFrameRequestSize];
    net::WriteKeyFrameRequest(request, 1, ++asked_);
    ASSERT_EQ(sendto(asker_.fd(), request, sizeof request, 0, reinterpret_cast<sockaddr*>(&to),
                     sizeof to),
              static_cast<ssize_t>(sizeof request));
  }
  size_t KeyFrames() {
    size_t n = 0;
    for (const SentFrame& f : Sent()) n += f.key ? 1 : 0;
    return n;
  }

  velmora::test::UdpSender asker_;
  uint16_t asked_ = 0;

 private:
  std::mutex mutex_;
  std::vector<SentFrame> sent_;
  platform::StreamFrameObserverId observer_ = 0;
};

bool HasExtension(const SeedBytes& d) {
  return !d.empty() && (d[0] & net::kExtensionBit) != 0;
}

TEST_F(RepairSendTest, OffTheDatagramsAreASeedSendersByteForByte) {
  for (const char* name : {"", "Alice"}) {
    SCOPED_TRACE(std::string("name '") + name + "'");
    Start(0, false, name);
    const uint16_t seq0 = state::VideoState().usSequence.load();
    const uint32_t ts0 = state::VideoState().dwTimestamp.load();
    receiver.StartCollecting();
    DeliverFrames(10, kStart);
    StopSending();
    const auto datagrams = receiver.StopCollecting();
    const auto frames = Sent();
    ASSERT_EQ(frames.size(), 10u);
    std::vector<SeedBytes> expected;
    for (size_t i = 0; i < frames.size(); ++i) {
      for (auto& d : SeedDatagrams(frames[i].bytes, static_cast<uint16_t>(seq0 + i),
                                   ts0 + static_cast<uint32_t>(i) * 320, frames[i].key, name)) {
        expected.push_back(std::move(d));
      }
    }
    EXPECT_EQ(datagrams, expected);
    ASSERT_FALSE(HasFailure());
    TearDown();
    SetUp();
  }
}

TEST_F(RepairSendTest, OnParityComesFirstAndASeedReceiverGetsEveryFrameAsWithout) {
  Start(20, true, "abc");
  const uint16_t seq0 = state::VideoState().usSequence.load();
  const uint32_t ts0 = state::VideoState().dwTimestamp.load();
  receiver.StartCollecting();
  DeliverFrames(10, kStart);
  StopSending();
  const auto datagrams = receiver.StopCollecting();
  const auto frames = Sent();
  ASSERT_EQ(frames.size(), 10u);

  // Without the parity, the datagrams of a seed sender; each frame's parity before them.
  std::vector<SeedBytes> video;
  size_t parity = 0;
  int lastParitySeq = -1;
  for (const SeedBytes& d : datagrams) {
    const uint16_t seq = static_cast<uint16_t>(d[2] << 8 | d[3]);
    if (HasExtension(d)) {
      ++parity;
      lastParitySeq = seq;
      const net::RepairDatagram r = net::ParseRepairDatagram(d);
      EXPECT_EQ(r.kind, net::RepairKind::kParity);
      continue;
    }
    EXPECT_EQ(seq, lastParitySeq) << "the frame's parity came before its pieces";
    video.push_back(d);
  }
  std::vector<SeedBytes> expected;
  for (size_t i = 0; i < frames.size(); ++i) {
    for (auto& d : SeedDatagrams(frames[i].bytes, static_cast<uint16_t>(seq0 + i),
                                 ts0 + static_cast<uint32_t>(i) * 320, frames[i].key, "abc")) {
      expected.push_back(std::move(d));
    }
  }
  EXPECT_EQ(video, expected);
  EXPECT_GE(parity, frames.size());

  // A peer of the format drops the parity and completes every frame as sent.
  SeedReceiver seed;
  for (const SeedBytes& d : datagrams) seed.Take(d);
  EXPECT_EQ(seed.dropped(), parity);
  ASSERT_EQ(seed.frames().size(), frames.size());
  for (size_t i = 0; i < frames.size(); ++i) EXPECT_EQ(seed.frames()[i], frames[i].bytes);

  // Our receiving side rebuilds any one lost piece of any frame from that parity.
  for (size_t lostAt = 0; lostAt < datagrams.size(); ++lostAt) {
    if (HasExtension(datagrams[lostAt])) continue;
    std::vector<uint8_t> buf(net::kBufferSize);
    int32_t bytes = 0, last = 0, assembling = 0;
    state::RepairState repair;
    ASSERT_TRUE(net::AllocateRepair(repair));
    net::FrameRepair frameRepair(repair);
    net::FrameAssembler assembler(buf, bytes, last, assembling, codec::kDecoderReadAheadBytes);
    size_t complete = 0;
    for (size_t k = 0; k < datagrams.size(); ++k) {
      const SeedBytes& d = datagrams[k];
      if (k == lostAt) continue;
      if (HasExtension(d)) {
        const net::RepairDatagram r = net::ParseRepairDatagram(d);
        // The next frame's parity: the frame before has had all it will get.
        if (assembling != r.parity.sequence && bytes != 0 &&
            static_cast<uint32_t>(bytes) != frameRepair.LengthWord(assembling)) {
          if (const auto rebuilt =
                  frameRepair.Rebuild(static_cast<uint16_t>(assembling), assembler.Frame())) {
            complete += assembler.CompleteRebuilt(rebuilt->frame, static_cast<uint16_t>(assembling),
                                                  frameRepair.Marker(assembling)) ==
                        net::Outcome::kFrameComplete;
          }
        } else if (const auto alone = frameRepair.FrameOfParityAlone(assembling)) {
          // A frame of one datagram, that one lost: its parity is its copy.
          if (const auto rebuilt = frameRepair.Rebuild(*alone, {})) {
            complete +=
                assembler.CompleteRebuilt(rebuilt->frame, *alone, frameRepair.Marker(*alone)) ==
                net::Outcome::kFrameComplete;
          }
        }
        frameRepair.TakeParity(r.parity, d);
        continue;
      }
      const auto view = net::ParseDatagram(d);
      const uint32_t offset = view->sequence == assembling ? static_cast<uint32_t>(bytes) : 0;
      const net::Outcome o = assembler.Insert(*view);
      if (o == net::Outcome::kKept || o == net::Outcome::kFrameComplete) {
        frameRepair.NotePiece(view->sequence, offset, view->payload);
      }
      complete += o == net::Outcome::kFrameComplete;
    }
    if (bytes != 0 && static_cast<uint32_t>(bytes) != frameRepair.LengthWord(assembling)) {
      if (const auto rebuilt =
              frameRepair.Rebuild(static_cast<uint16_t>(assembling), assembler.Frame())) {
        complete += assembler.CompleteRebuilt(rebuilt->frame, static_cast<uint16_t>(assembling),
                                              frameRepair.Marker(assembling)) ==
                    net::Outcome::kFrameComplete;
      }
    }
    EXPECT_EQ(complete, frames.size()) << "datagram " << lostAt << " lost";
  }
}

TEST_F(RepairSendTest, ARequestGetsAKeyFrameOnTheNextFrame) {
  Start(0, true);
  DeliverFrames(3, kStart);
  ASSERT_EQ(KeyFrames(), 1u) << "only the new encoder's first";
  Ask();
  DeliverFrames(2, kStart + 1000);
  const auto frames = Sent();
  ASSERT_EQ(frames.size(), 5u);
  EXPECT_TRUE(frames[3].key) << "the frame after the request";
  EXPECT_FALSE(frames[4].key);
  // A request that a receiving control of the process read and handed over does the same.
  state::VideoState().nKeyFrameRequests.fetch_add(1);
  DeliverFrames(1, kStart + 2000);
  EXPECT_TRUE(Sent().back().key);
}

TEST_F(RepairSendTest, AFloodOfRequestsForcesAtMostOneKeyFrameEvery500Ms) {
  Start(20, true);
  // 3 s of frames at 25 a second, with a hundred requests before every frame, on the socket
  // and handed over.
  DeliverFrames(75, kStart, [&](int) {
    for (int k = 0; k < 50; ++k) Ask();
    state::VideoState().nKeyFrameRequests.fetch_add(50);
  });
  const auto frames = Sent();
  ASSERT_EQ(frames.size(), 75u);
  std::vector<DWORD> keys;
  for (size_t i = 0; i < frames.size(); ++i) {
    if (frames[i].key) keys.push_back(kStart + 40 * static_cast<DWORD>(i));
  }
  // At 0, then at the first frame 500 ms after each: 0, 520, 1040, 1560, 2080, 2600.
  EXPECT_EQ(keys.size(), 6u);
  for (size_t k = 1; k < keys.size(); ++k) EXPECT_GE(keys[k] - keys[k - 1], 500u);
  uint64_t forced = 0, requests = 0;
  for (const auto& [name, value] : state::VideoState().sendSession.counts->Snapshot()) {
    if (name == "key_frames_forced") forced = value;
    if (name == "key_frame_requests_received") requests = value;
  }
  EXPECT_EQ(forced, keys.size());
  EXPECT_GT(requests, 75u * 50);
}

TEST_F(RepairSendTest, RequestsAreLeftAloneWhenOffOrOnASocketAReceiverReads) {
  Start(0, false);
  DeliverFrames(2, kStart);
  Ask();
  state::VideoState().nKeyFrameRequests.fetch_add(3);
  DeliverFrames(2, kStart + 1000);
  EXPECT_EQ(KeyFrames(), 1u) << "answered while off";
  pollfd p = {state::VideoState().hSendSocket.load(), POLLIN, 0};
  EXPECT_EQ(poll(&p, 1, 0), 1) << "the request was read while off";
  StopSending();

  // On, but a receiving control polls the send socket: the request is its to read.
  Start(0, true);
  const state::SocketHandle s = state::VideoState().hSendSocket.load();
  state::VideoState().hPolledRecvSocket.store(s);
  DeliverFrames(2, kStart + 5000);
  const size_t keys = KeyFrames();
  Ask();
  DeliverFrames(2, kStart + 6000);
  EXPECT_EQ(KeyFrames(), keys) << "a request was taken off the receiver's socket";
  EXPECT_EQ(poll(&p, 1, 0), 1);
  state::VideoState().hPolledRecvSocket.store(state::kNoSocket);
}

}  // namespace
}  // namespace capture::test
