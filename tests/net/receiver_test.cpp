// The receiver on its own, on real sockets: what RecvVideo's start opens, drains and
// closes; the poll loop of a tick (group socket first, nothing without a receive socket, a
// bound per tick, reads that never wait); and the processing of datagrams into decoded
// pictures. Group sockets only in a network namespace of the test's own.
#include "receiving/receiver.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "codec/limits.h"
#include "codec/testing/fake_library.h"
#include "net/addressing.h"
#include "net/datagram_reader.h"
#include "net/open_video_socket.h"
#include "net/wire_format.h"
#include "platform/vfw/barcode.h"
#include "platform/winsock/socket_counters.h"
#include "receiving/receive_counts.h"
#include "receiving/receive_path.h"
#include "state/process_state.h"
#include "state/text_field.h"
#include "tests/net/loopback_socket.h"
#include "tests/net/net_namespace.h"
#include "tests/net/test_stream.h"
#include "tests/support/test_clock.h"

namespace net {

using namespace ::receiving;

// Outcomes by name in failure messages.
void PrintTo(Processed p, std::ostream* os) {
  *os << ProcessedName(p);
}

namespace test {
namespace {

constexpr uint32_t kLoopback = 0x7F000001;

// A receiving control's state without the control: its buffers as the control allocates
// them, its addresses, and the process's state.
struct Receiver {
  // EXPECT is used because a fatal gtest assertion returns from the function, which a constructor
  // does not allow.
  Receiver() {
    EXPECT_TRUE(receive.m_pDatagramBuf.Allocate(kBufferSize));
    EXPECT_TRUE(receive.m_pDecodedImage.Allocate(kDecodedImageBytes));
    EXPECT_TRUE(receive.m_pFrameBuf.Allocate(kBufferSize));
    state::CopyToTextField(addresses.m_szRecvLocalIP, "127.0.0.1");
  }
  // StopReceiving keeps the receive socket open, and its number lives in the process state, so
  // both are cleaned up here for the next test. Other fields a test sets in that state, such as
  // the video-out size, outlive this object.
  ~Receiver() {
    StopReceiving(receive, addresses);
    if (state::IsSocket(state.hRecvSocket)) closesocket(state.hRecvSocket);
    state.hRecvSocket = state::kNoSocket;
  }
  // Only records the group; the socket for it is opened by the next StartReceiving.
  void SetGroup(const char* ip, uint16_t port) {
    addresses.m_bMulticast = 1;
    state::CopyToTextField(addresses.m_szMulticastIP, ip);
    addresses.m_usMulticastPort = port;
  }
  uint16_t RecvPort() const { return BoundPort(state.hRecvSocket); }
  // Counts per socket, which lets a test tell which of two sockets a tick has read.
  uint64_t Read(int s) const { return platform::GetSocketCounters(s).datagramsReceived; }

  state::ReceiveState receive;
  state::ControlAddresses addresses;
  state::ProcessVideoState& state = state::VideoState();
};

bool Waiting(int fd) {
  // With a timeout of 0 poll answers at once, and it leaves the datagram in the queue for the code
  // under test.
  pollfd p{fd, POLLIN, 0};
  return poll(&p, 1, 0) > 0;
}

// Sends and waits until the datagram has arrived, so a poll right after sees it.
void SendAndWait(const LoopbackSocket& from, uint16_t port, const Datagram& d, int toFd) {
  ASSERT_TRUE(from.SendTo(port, d));
  pollfd p{toFd, POLLIN, 0};
  // A fatal assertion in a helper ends only the helper; the calling test goes on with its next
  // statement.
  ASSERT_GT(poll(&p, 1, 5000), 0) << "the datagram did not arrive";
}

// The first key-frame datagram of a frame that does not complete: it is assembled as
// sequence seq. Full (800 bytes), as every datagram of a frame but its last is.
Datagram Partial(uint16_t seq) {
  std::vector<uint8_t> payload(800);
  for (size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<uint8_t>(i + 1);
  // The frame claims 1000 bytes and 800 are present, so 200 stay missing and the frame remains in
  // assembly, where nAssemblingSeq shows its number. The fill pattern wraps at 256: byte 254 is
  // 255, byte 255 is 0.
  return MakeDatagram(seq, true, 1000, payload);
}

// --- RecvVideo's start ---

TEST(NetReceiverStart, OpensTheReceiveSocketWhenThereIsNoneAndSaysSo) {
  Receiver r;
  // Set explicitly, because the process state may hold a number from before this test.
  r.state.hRecvSocket = state::kNoSocket;
  const ReceiveStart start = StartReceiving(r.receive, r.addresses, r.state);
  EXPECT_TRUE(start.started);
  EXPECT_TRUE(start.openedRecvSocket);
  ASSERT_TRUE(IsIPv4DatagramSocket(r.state.hRecvSocket));
  EXPECT_NE(r.RecvPort(), 0);
  EXPECT_NE(r.receive.m_hDrawDib, nullptr);
  EXPECT_NE(r.receive.m_decCreate.handle, nullptr);
  EXPECT_EQ(r.receive.m_decCreate.width, r.state.nVideoOutWidth);
  // The decoder is created with the video-out size held in the process state at the start.
  EXPECT_EQ(r.receive.m_decCreate.height, r.state.nVideoOutHeight);
  EXPECT_EQ(r.addresses.m_hMulticastSocket, state::kNoSocket) << "no group is set";
}

TEST(NetReceiverStart, AReceiveSocketThatCannotOpenIsStillOwnedAndReceptionStarts) {
  Receiver r;
  // 999 is no valid part of an IPv4 address, so opening fails. The start still reports the socket
  // as opened by it: ownership follows from the attempt, and a missing receive socket does not
  // stop reception from starting.
  state::CopyToTextField(r.addresses.m_szRecvLocalIP, "999.1.1.1");
  const ReceiveStart start = StartReceiving(r.receive, r.addresses, r.state);
  EXPECT_TRUE(start.started);
  EXPECT_TRUE(start.openedRecvSocket);
  EXPECT_EQ(r.state.hRecvSocket, -1);
}

TEST(NetReceiverStart, AnOpenReceiveSocketIsDrainedUnreadNotReplaced) {
  Receiver r;
  const SOCKET held = OpenVideoSocket(kLoopback, 0);
  r.state.hRecvSocket = held;
  LoopbackSocket peer;
  // These three are queued before reception starts. The start has to read them all, which the
  // counter shows as 3, yet pass none to assembly, which leaves nAssemblingSeq at 0.
  for (uint16_t seq : {7, 8, 9}) SendAndWait(peer, r.RecvPort(), Partial(seq), held);
  const ReceiveStart start = StartReceiving(r.receive, r.addresses, r.state);
  EXPECT_TRUE(start.started);
  EXPECT_FALSE(start.openedRecvSocket);
  EXPECT_EQ(r.state.hRecvSocket, held);
  EXPECT_EQ(r.Read(held), 3u);
  EXPECT_FALSE(Waiting(held));
  EXPECT_EQ(r.state.nAssemblingSeq, 0) << "a stale datagram was assembled";
  // What comes after the start is processed.
  SendAndWait(peer, r.RecvPort(), Partial(11), held);
  // One datagram read, not four: the drained ones are gone, and number 11 is the first to reach
  // assembly.
  EXPECT_EQ(ReadAndProcess(r.receive, state::kNoSocket, r.state), 1u);
  EXPECT_EQ(r.state.nAssemblingSeq, 11);
}

TEST(NetReceiverStart, AHeldNumberThatIsNoLongerADatagramSocketIsReplaced) {
  Receiver r;
  // A pipe stands for a descriptor number that has been reused. Its 9 bytes must still be there
  // afterwards, which proves that the start checked the kind of descriptor before draining it.
  int pipeEnds[2];
  ASSERT_EQ(pipe(pipeEnds), 0);
  ASSERT_EQ(write(pipeEnds[1], "host data", 9), 9);
  // The number the host handed over was closed and reused: now it is the host's pipe.
  r.state.hRecvSocket = pipeEnds[0];
  const ReceiveStart start = StartReceiving(r.receive, r.addresses, r.state);
  EXPECT_TRUE(start.openedRecvSocket);
  EXPECT_NE(r.state.hRecvSocket, pipeEnds[0]);
  EXPECT_TRUE(IsIPv4DatagramSocket(r.state.hRecvSocket));
  char buf[16] = {};
  EXPECT_EQ(read(pipeEnds[0], buf, sizeof buf), 9) << "the host's data was read as video";
  close(pipeEnds[0]);
  close(pipeEnds[1]);
}

TEST(NetReceiverStart, TheDecoderHasTheVideoOutSizeOfTheMomentAndIsGoneAfterTheStop) {
  Receiver r;
  // The size is set before the start because the decoder is created there. The second start below
  // gets 176x144 in the same way, so a stop and a start are enough to change size.
  r.state.nVideoOutWidth = 1408;
  r.state.nVideoOutHeight = 1152;
  ASSERT_TRUE(StartReceiving(r.receive, r.addresses, r.state).started);
  EXPECT_EQ(r.receive.m_decCreate.width, 1408);
  EXPECT_EQ(r.receive.m_decCreate.height, 1152);
  const SOCKET recv = r.state.hRecvSocket;
  StopReceiving(r.receive, r.addresses);
  EXPECT_EQ(r.receive.m_decCreate.handle, nullptr);
  EXPECT_EQ(r.receive.m_hDrawDib, nullptr);
  // A stop gives up the decoder and the drawing handle only; the second start must find this same
  // socket and reuse it.
  EXPECT_EQ(r.state.hRecvSocket, recv) << "the receive socket stays";
  r.state.nVideoOutWidth = 176;
  r.state.nVideoOutHeight = 144;
  ASSERT_TRUE(StartReceiving(r.receive, r.addresses, r.state).started);
  EXPECT_EQ(r.receive.m_decCreate.width, 176);
  EXPECT_EQ(r.state.hRecvSocket, recv);
}

TEST(NetReceiverStart, AFailingDecoderLeavesNoDrawingHandleAndKeepsTheReceiveSocket) {
  Receiver r;
  codec::testing::FakeCodecLibrary fake;
  // The receive socket is opened even though the start fails, so started is false while
  // openedRecvSocket is true. A caller has to look at both: the socket is its to close even after
  // a failed start.
  fake.FailDecoderCreate(codec::kCodecOutOfMemory);
  const ReceiveStart start = StartReceiving(r.receive, r.addresses, r.state);
  EXPECT_FALSE(start.started);
  EXPECT_TRUE(start.openedRecvSocket);
  EXPECT_TRUE(IsIPv4DatagramSocket(r.state.hRecvSocket));
  // A failed start must undo its own drawing handle, so that no half-started state is left behind.
  EXPECT_EQ(r.receive.m_hDrawDib, nullptr);
  EXPECT_EQ(r.receive.m_decCreate.handle, nullptr);
}

// --- The poll loop of a tick ---

struct TwoSockets {
  // Both are plain loopback sockets. Tests pass the second one to ReadAndProcess as the group
  // socket, so reading order can be checked without multicast or a network namespace.
  TwoSockets() {
    r.state.hRecvSocket = OpenVideoSocket(kLoopback, 0);
    group = OpenVideoSocket(kLoopback, 0);  // stands in for the group socket
  }
  ~TwoSockets() { closesocket(group); }
  Receiver r;
  SOCKET group = -1;
  LoopbackSocket peer;
};

TEST(NetReceiverPoll, TheGroupSocketIsReadFirstOneDatagramPerPass) {
  TwoSockets t;
  SendAndWait(t.peer, t.r.RecvPort(), Partial(7), t.r.state.hRecvSocket);
  SendAndWait(t.peer, BoundPort(t.group), Partial(9), t.group);
  // The bound of 1 stops the tick after a single datagram. Number 7 was sent first, to the receive
  // socket, yet 9 comes out first, so the order is that of the sockets and not of arrival.
  EXPECT_EQ(ReadAndProcess(t.r.receive, t.group, t.r.state, 1), 1u);
  EXPECT_EQ(t.r.Read(t.group), 1u);
  EXPECT_EQ(t.r.Read(t.r.state.hRecvSocket), 0u);
  EXPECT_EQ(t.r.state.nAssemblingSeq, 9);
  EXPECT_EQ(ReadAndProcess(t.r.receive, t.group, t.r.state), 1u);
  EXPECT_EQ(t.r.state.nAssemblingSeq, 7);
  EXPECT_EQ(ReadAndProcess(t.r.receive, t.group, t.r.state), 0u);
}

TEST(NetReceiverPoll, WithoutAReceiveSocketNothingIsReadNotEvenTheGroupSocket) {
  TwoSockets t;
  SendAndWait(t.peer, BoundPort(t.group), Partial(9), t.group);
  // Remembered because the loop overwrites the number in the state, after which the Receiver's
  // destructor can no longer close this socket.
  const SOCKET recv = t.r.state.hRecvSocket;
  // Both -1 and 0 stand for no receive socket. In either case the tick must leave the group socket
  // alone, so its datagram is still waiting afterwards.
  for (state::SocketHandle none : {-1, 0}) {
    t.r.state.hRecvSocket = none;
    EXPECT_EQ(ReadAndProcess(t.r.receive, t.group, t.r.state), 0u) << "receive socket " << none;
  }
  EXPECT_TRUE(Waiting(t.group));
  EXPECT_EQ(t.r.Read(t.group), 0u);
  closesocket(recv);
}

TEST(NetReceiverPoll, AReceiveSocketNumberNowNamingSomethingElseIsNotRead) {
  TwoSockets t;
  int pipeEnds[2];
  ASSERT_EQ(pipe(pipeEnds), 0);
  ASSERT_EQ(write(pipeEnds[1], "host data", 9), 9);
  // The real socket is closed first, since the pipe takes its place in the state and nothing else
  // would close it.
  closesocket(t.r.state.hRecvSocket);
  t.r.state.hRecvSocket = pipeEnds[0];
  SendAndWait(t.peer, BoundPort(t.group), Partial(9), t.group);
  // The group datagram is not read either: a receive number that names no datagram socket counts
  // as having no receive socket at all.
  EXPECT_EQ(ReadAndProcess(t.r.receive, t.group, t.r.state), 0u);
  char buf[16] = {};
  EXPECT_EQ(read(pipeEnds[0], buf, sizeof buf), 9);
  // Cleared before the pipe is closed, so the destructor does not close a number that is no longer
  // this test's.
  t.r.state.hRecvSocket = state::kNoSocket;
  close(pipeEnds[0]);
  close(pipeEnds[1]);
}

TEST(NetReceiverPoll, ATickReadsAtMostItsBoundAndTheNextTickTheRest) {
  TwoSockets t;
  const SOCKET recv = t.r.state.hRecvSocket;
  // All 40 carry the same sequence number, since only reads are counted here. With a bound of 16
  // they take ticks of 16, 16 and 8, and a fourth tick finds nothing.
  for (int i = 0; i < 40; ++i) SendAndWait(t.peer, t.r.RecvPort(), Partial(7), recv);
  EXPECT_EQ(ReadAndProcess(t.r.receive, t.group, t.r.state, 16), 16u);
  EXPECT_EQ(ReadAndProcess(t.r.receive, t.group, t.r.state, 16), 16u);
  EXPECT_EQ(ReadAndProcess(t.r.receive, t.group, t.r.state, 16), 8u);
  EXPECT_EQ(ReadAndProcess(t.r.receive, t.group, t.r.state, 16), 0u);
  EXPECT_EQ(t.r.Read(recv), 40u);
}

TEST(NetReceiverPoll, AtNormalRatesOneTickReadsEverythingThatArrived) {
  TwoSockets t;
  const SOCKET recv = t.r.state.hRecvSocket;
  // More than a second of the highest tier at CIF, spread over both sockets.
  for (int i = 0; i < 150; ++i) {
    SendAndWait(t.peer, t.r.RecvPort(), Partial(7), recv);
    SendAndWait(t.peer, BoundPort(t.group), Partial(8), t.group);
  }
  // 150 datagrams on each of two sockets make 300 in one tick. The default bound of at least 2048
  // leaves more than six times that.
  EXPECT_EQ(ReadAndProcess(t.r.receive, t.group, t.r.state), 300u);
  EXPECT_FALSE(Waiting(recv));
  EXPECT_FALSE(Waiting(t.group));
  EXPECT_GE(kMaxDatagramsPerTick, 2048u);
}

TEST(NetReceiverPoll, EmptyDatagramsAreReadAndSkipped) {
  TwoSockets t;
  const SOCKET recv = t.r.state.hRecvSocket;
  SendAndWait(t.peer, t.r.RecvPort(), Datagram{}, recv);
  SendAndWait(t.peer, t.r.RecvPort(), Partial(12), recv);
  // An empty datagram gives a read of 0 bytes, which must not be taken for an empty queue. It
  // counts as read, and number 12 behind it is still processed in the same tick.
  EXPECT_EQ(ReadAndProcess(t.r.receive, t.group, t.r.state), 2u);
  EXPECT_EQ(t.r.state.nAssemblingSeq, 12);
}

TEST(NetReceiverPoll, ReadsNeverWaitEvenOnABlockingSocket) {
  const int s = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  // Makes sure that the socket itself is a blocking one, so not waiting has to come from the way
  // each read is made.
  ASSERT_FALSE(fcntl(s, F_GETFL) & O_NONBLOCK);
  LoopbackSocket peer;
  for (uint16_t seq : {1, 2, 3}) SendAndWait(peer, BoundPort(s), Partial(seq), s);

  // Should a read wait, this wakes it (and every later one) long after, and the test sees it.
  ReadWatchdog watchdog(peer, BoundPort(s));
  std::vector<uint8_t> buf(kBufferSize);
  const size_t drained = DrainSocket(s, buf);
  // The queue is empty by now, so this read has to fail at once instead of waiting for a fourth
  // datagram.
  const int after = ReadWaitingDatagram(s, buf);
  const bool woke = watchdog.Stop();
  EXPECT_FALSE(woke) << "a read waited for data";
  EXPECT_EQ(drained, 3u);
  EXPECT_EQ(after, SOCKET_ERROR);
  close(s);
}

// --- Processing datagrams ---

struct Started : Receiver {
  // The size goes into the state before StartReceiving, which creates the decoder from it.
  explicit Started(int width = 352, int height = 288) {
    state.nVideoOutWidth = width;
    state.nVideoOutHeight = height;
    EXPECT_TRUE(StartReceiving(receive, addresses, state).started);
  }
  // Puts the datagram where a socket read would have left it and processes it without any socket.
  // The copy is not limited, so d must not be longer than the datagram buffer.
  Processed Feed(const Datagram& d) {
    std::copy(d.begin(), d.end(), receive.m_pDatagramBuf.get());
    return ProcessDatagram(receive, state, d.size());
  }
  // The last datagram's outcome of each frame.
  std::vector<Processed> FeedFrames(const std::vector<StreamFrame>& frames) {
    std::vector<Processed> last;
    for (const StreamFrame& f : frames) {
      // Stays the result for a frame that has no datagrams.
      Processed p = Processed::kInvalid;
      for (const Datagram& d : f.datagrams) p = Feed(d);
      last.push_back(p);
    }
    return last;
  }
  std::optional<uint32_t> Stamp() const {
    // Three bytes per pixel: 352x288 gives 304128 bytes. The span covers just the picture at the
    // current size, not the whole buffer, which also has to hold larger ones.
    const size_t bytes = static_cast<size_t>(state.nVideoOutWidth) * state.nVideoOutHeight * 3;
    return platform::ReadBarcode(std::span<const uint8_t>(receive.m_pDecodedImage.get(), bytes),
                                 state.nVideoOutWidth, state.nVideoOutHeight);
  }
};

struct SizeCase {
  const char* name;
  int width;
  int height;
};

class NetReceivePath : public ::testing::TestWithParam<SizeCase> {};

TEST_P(NetReceivePath, EveryFrameOfAStreamIsDecodedIntoTheDecodedPicture) {
  const SizeCase size = GetParam();
  const std::vector<StreamFrame> stream =
      EncodeStream({.width = size.width, .height = size.height, .frames = 6});
  ASSERT_EQ(stream.size(), 6u);
  Started r(size.width, size.height);
  for (const StreamFrame& f : stream) {
    Processed p = Processed::kInvalid;
    for (size_t i = 0; i < f.datagrams.size(); ++i) {
      p = r.Feed(f.datagrams[i]);
      if (i + 1 < f.datagrams.size()) {
        // Only the datagram that completes the frame may trigger decoding; each one before it must
        // report that the frame is still incomplete.
        EXPECT_EQ(p, Processed::kIncomplete);
      }
    }
    // No window context here: decoded, nowhere to draw.
    EXPECT_EQ(p, Processed::kNotShown) << "frame " << f.sequence << ": " << ProcessedName(p);
    EXPECT_EQ(r.Stamp(), std::optional<uint32_t>(f.stamp)) << "frame " << f.sequence;
    // A decoded frame becomes the last sequence number, which is the receiver's sign of being
    // synchronised; after a failed decode it is 0.
    EXPECT_EQ(r.state.nLastSeq, f.sequence);
  }
}

INSTANTIATE_TEST_SUITE_P(Sizes, NetReceivePath,
                         ::testing::Values(SizeCase{"QCIF", 176, 144}, SizeCase{"CIF", 352, 288},
                                           SizeCase{"FourCIF", 704, 576},
                                           SizeCase{"SixteenCIF", 1408, 1152}),
                         [](const ::testing::TestParamInfo<SizeCase>& info) {
                           return info.param.name;
                         });

// A sender may cut a frame into payloads of any length from 1 to 800 bytes: pieces is the
// list of lengths it cycles through, 0 ending the list.
std::vector<Datagram> Recut(const StreamFrame& f, std::span<const size_t> pieces) {
  std::vector<uint8_t> frame;
  // Headers are cut off and the payloads joined to get the encoded frame back. This assumes that
  // the payload starts right behind the fixed header, with no name block in between.
  for (const Datagram& d : f.datagrams) frame.insert(frame.end(), d.begin() + kHeaderSize, d.end());
  std::vector<Datagram> out;
  size_t at = 0;
  for (size_t k = 0; at < frame.size(); ++k) {
    // The last piece is shortened to what is left: a 1200-byte frame cut by 500 gives 500, 500 and
    // 200. The list needs at least one entry, and one above 0, or the loop cannot get to the end.
    const size_t n = std::min(pieces[k % pieces.size()], frame.size() - at);
    // Each piece carries the length of the whole frame, not its own, so the receiver can tell when
    // the frame is complete however it was cut.
    out.push_back(MakeDatagram(f.sequence, f.key, static_cast<uint32_t>(frame.size()),
                               std::span<const uint8_t>(frame).subspan(at, n)));
    at += n;
  }
  return out;
}

struct RecutCase {
  const char* name;
  std::vector<size_t> pieces;
};

class NetReceiveRecut : public ::testing::TestWithParam<RecutCase> {};

TEST_P(NetReceiveRecut, AStreamCutIntoShorterPayloadsIsDrawnWhole) {
  const std::vector<StreamFrame> stream = EncodeStream({.frames = 4});
  ASSERT_EQ(stream.size(), 4u);
  Started r;
  for (const StreamFrame& f : stream) {
    Processed p = Processed::kInvalid;
    // The receiver may not assume full payloads: with pieces of 1 byte, a frame takes as many
    // datagrams as it has bytes and is still complete only at the last one.
    for (const Datagram& d : Recut(f, GetParam().pieces)) p = r.Feed(d);
    EXPECT_EQ(p, Processed::kNotShown) << "frame " << f.sequence << ": " << ProcessedName(p);
    EXPECT_EQ(r.Stamp(), std::optional<uint32_t>(f.stamp)) << "frame " << f.sequence;
  }
}

INSTANTIATE_TEST_SUITE_P(Pieces, NetReceiveRecut,
                         ::testing::Values(RecutCase{"One", {1}}, RecutCase{"Hundred", {100}},
                                           RecutCase{"FiveHundred", {500}},
                                           RecutCase{"SevenNinetyNine", {799}},
                                           RecutCase{"Mixed", {800, 1, 333, 799, 64, 500}}),
                         [](const ::testing::TestParamInfo<RecutCase>& info) {
                           return info.param.name;
                         });

TEST(NetReceiveRecut, ReorderedShortPiecesNeverDrawADamagedPicture) {
  const std::vector<StreamFrame> stream = EncodeStream({.frames = 3});
  ASSERT_EQ(stream.size(), 3u);
  Started r;
  const size_t pieces[] = {500};
  // A good first picture is needed for the check at the end, which looks for its stamp to see that
  // the decoded picture was left alone.
  ASSERT_EQ(r.FeedFrames({stream[0]}), std::vector<Processed>{Processed::kNotShown});
  std::vector<Datagram> swapped = Recut(stream[1], pieces);
  // A frame that fits into one piece of 500 bytes could not be reordered.
  ASSERT_GE(swapped.size(), 2u);
  std::swap(swapped[0], swapped[1]);
  Processed p = Processed::kInvalid;
  for (const Datagram& d : swapped) p = r.Feed(d);
  // The bytes complete the frame's length out of order: the decoder's checks refuse it.
  EXPECT_EQ(p, Processed::kUndecodable);
  EXPECT_EQ(r.Stamp(), std::optional<uint32_t>(stream[0].stamp)) << "a damaged picture drawn";
}

// The source latch: the pictures of the source being drawn are never blanked by another.
struct Latched : Started {
  // The two sources differ in their port only, so the latch has to compare ports as well as
  // addresses.
  const state::StreamSource sender{0x7F000001, 6000};
  const state::StreamSource stranger{0x7F000001, 6001};
  // Time moves only when a test calls Set, which makes the limit of one second exact to the
  // millisecond.
  velmora::test::TestClock clock{velmora::test::TestClock::Ticks::kDriven};
  Processed FeedFrom(const state::StreamSource& from, const Datagram& d) {
    std::copy(d.begin(), d.end(), receive.m_pDatagramBuf.get());
    return ProcessDatagram(receive, state, d.size(), from);
  }
  Processed FeedFrameFrom(const state::StreamSource& from, const StreamFrame& f) {
    Processed p = Processed::kInvalid;
    for (const Datagram& d : f.datagrams) p = FeedFrom(from, d);
    return p;
  }
};

TEST(NetReceiveSourceLatch, AnotherSourceNeitherEntersAssemblyNorIsDrawnWhileTheSourceSpeaks) {
  Latched r;
  // The counters are optional and a Receiver has none by itself, so a test that looks at counts
  // installs them first.
  r.receive.counts = receiving::MakeReceiveCounters();
  r.clock.Set(10000);
  const std::vector<StreamFrame> ours = EncodeStream({.frames = 4, .firstSequence = 10});
  // Numbers and stamps lie far from those of the first stream, so a stamp read from the picture
  // tells whose frame was decoded.
  const std::vector<StreamFrame> theirs =
      EncodeStream({.frames = 2, .firstSequence = 500, .firstStamp = 90000});
  ASSERT_EQ(ours.size(), 4u);
  ASSERT_EQ(theirs.size(), 2u);
  EXPECT_EQ(r.FeedFrameFrom(r.sender, ours[0]), Processed::kNotShown);
  // The stranger's key frame, and a datagram of it between two of ours.
  EXPECT_EQ(r.FeedFrameFrom(r.stranger, theirs[0]), Processed::kOtherSource);
  ASSERT_GE(ours[1].datagrams.size(), 1u);
  for (size_t k = 0; k < ours[1].datagrams.size(); ++k) {
    r.FeedFrom(r.sender, ours[1].datagrams[k]);
    if (k == 0) {
      // Sent right after the first datagram of our frame. If that frame has more, this one falls
      // into the middle of its assembly and must not disturb it.
      EXPECT_EQ(r.FeedFrom(r.stranger, theirs[1].datagrams[0]), Processed::kOtherSource);
    }
  }
  EXPECT_EQ(r.Stamp(), std::optional<uint32_t>(ours[1].stamp));
  // Counted per datagram and not per frame: the whole first frame of the stranger and the single
  // datagram sent in between.
  EXPECT_EQ(r.receive.counts->Value(static_cast<size_t>(receiving::Count::kAnotherSource)),
            theirs[0].datagrams.size() + 1);
  // 999 ms of silence is not enough to take another source.
  r.clock.Set(10999);
  EXPECT_EQ(r.FeedFrameFrom(r.stranger, theirs[0]), Processed::kOtherSource);
  // The refused frames have not moved the sequence either, so our next frame still follows on and
  // decodes.
  EXPECT_EQ(r.FeedFrameFrom(r.sender, ours[2]), Processed::kNotShown);
}

TEST(NetReceiveSourceLatch, AfterASecondOfSilenceAnotherSourceIsTaken) {
  Latched r;
  r.clock.Set(5000);
  const std::vector<StreamFrame> ours = EncodeStream({.frames = 1, .firstSequence = 10});
  const std::vector<StreamFrame> restarted =
      EncodeStream({.frames = 2, .firstSequence = 300, .firstStamp = 7000});
  ASSERT_EQ(ours.size(), 1u);
  ASSERT_EQ(restarted.size(), 2u);
  EXPECT_EQ(r.FeedFrameFrom(r.sender, ours[0]), Processed::kNotShown);
  // A sender restarted on another port: its key frame is taken once the old one is silent.
  r.clock.Set(6000);
  // The clock went from 5000 to 6000, so a silence of exactly 1000 ms is enough, while 999 ms in
  // the test before was not.
  EXPECT_EQ(r.FeedFrameFrom(r.stranger, restarted[0]), Processed::kNotShown);
  EXPECT_EQ(r.Stamp(), std::optional<uint32_t>(restarted[0].stamp));
  // And it is the source now: the old one is another.
  EXPECT_EQ(r.FeedFrom(r.sender, ours[0].datagrams[0]), Processed::kOtherSource);
  // A predicted frame, which decodes only if the old sender's datagram just before left the new
  // source's state untouched.
  EXPECT_EQ(r.FeedFrameFrom(r.stranger, restarted[1]), Processed::kNotShown);
}

// Over real sockets: a peer that sends its video and its KeepAlivePackets from one shared
// socket, as a two-way pair does, is one source and loses nothing; a stranger flooding the
// same port meanwhile is dropped.
TEST(NetReceiveSourceLatch, APeerOnOneSharedSocketLosesNothingToAStrangerOnTheSamePort) {
  Started r;
  r.receive.counts = receiving::MakeReceiveCounters();
  LoopbackSocket peer, stranger;
  const std::vector<StreamFrame> ours = EncodeStream({.frames = 5, .firstSequence = 20});
  const std::vector<StreamFrame> theirs =
      EncodeStream({.frames = 5, .firstSequence = 700, .firstStamp = 80000});
  ASSERT_EQ(ours.size(), 5u);
  ASSERT_EQ(theirs.size(), 5u);
  // A KeepAlivePacket with a name block: valid, no payload, the number of the next frame and
  // the source id in the length word.
  const auto keepAliveAfter = [](const StreamFrame& f) {
    Datagram d(kHeaderSize + kNameBlockSize, 0);
    // The top bits give version 2 and the low four bits a count of four CSRC words, which is how
    // the name block is carried without being payload.
    d[0] = 0x84;
    d[1] = 0xA1;
    // High byte first: after frame 20 the number is 21, sent as 0 and 21. As the next video frame
    // has the same number, this packet must not use it up, or that frame would be taken for an old
    // one.
    d[2] = static_cast<uint8_t>((f.sequence + 1) >> 8);
    d[3] = static_cast<uint8_t>(f.sequence + 1);
    d[8] = 0x0D;
    d[9] = 0xF0;
    d[10] = 0xFE;
    d[11] = 0xCA;
    return d;
  };
  std::vector<uint32_t> stamps;
  for (size_t i = 0; i < ours.size(); ++i) {
    // The first key frame latches the peer; from then on the stranger's frames go first.
    if (i > 0) {
      // Sent ahead of the peer's datagrams to the same port, so they are first in the queue and
      // cost the peer's frame a place if they get past the latch.
      for (const Datagram& d : theirs[i].datagrams) ASSERT_TRUE(stranger.SendTo(r.RecvPort(), d));
    }
    for (const Datagram& d : ours[i].datagrams) ASSERT_TRUE(peer.SendTo(r.RecvPort(), d));
    ASSERT_TRUE(peer.SendTo(r.RecvPort(), keepAliveAfter(ours[i])));
    // The extra 1 is the KeepAlivePacket. In the first round nothing of the stranger's was sent,
    // so it adds nothing.
    const size_t expected = ours[i].datagrams.size() + 1 + (i > 0 ? theirs[i].datagrams.size() : 0);
    size_t read = 0;
    for (int tries = 0; read < expected && tries < 2000; ++tries) {
      read += ReadAndProcess(r.receive, r.addresses.m_hMulticastSocket, r.state);
    }
    // All datagrams must have been read before the stamp is looked at; otherwise a slow delivery
    // would look like a lost picture.
    ASSERT_EQ(read, expected);
    if (const auto stamp = r.Stamp()) stamps.push_back(*stamp);
  }
  std::vector<uint32_t> want;
  for (const StreamFrame& f : ours) want.push_back(f.stamp);
  EXPECT_EQ(stamps, want) << "the peer's pictures, every one, in order";
  size_t strangers = 0;
  // Starts at 1 because the stranger's first frame is never sent.
  for (size_t i = 1; i < theirs.size(); ++i) strangers += theirs[i].datagrams.size();
  EXPECT_EQ(r.receive.counts->Value(static_cast<size_t>(receiving::Count::kAnotherSource)),
            strangers);
}

// A tick stops once its budget is spent and leaves the rest to the next.
TEST(NetReceiveTickBudget, ASpentBudgetLeavesTheRestForTheNextTick) {
  Started r;
  LoopbackSocket peer;
  const std::vector<StreamFrame> stream = EncodeStream({.frames = 3});
  ASSERT_EQ(stream.size(), 3u);
  size_t sent = 0;
  for (const StreamFrame& f : stream) {
    for (const Datagram& d : f.datagrams) {
      ASSERT_TRUE(peer.SendTo(r.RecvPort(), d));
      ++sent;
    }
  }
  ASSERT_GE(sent, 3u);
  // Nothing left of the budget: one datagram a tick, however many wait.
  size_t ticks = 0, read = 0;
  for (int tries = 0; read < sent && tries < 2000; ++tries) {
    // A budget of 0 is spent at once, yet a tick still handles one waiting datagram. That is what
    // keeps reception moving when every tick is late.
    const size_t n = ReadAndProcess(r.receive, r.addresses.m_hMulticastSocket, r.state,
                                    net::kMaxDatagramsPerTick, std::chrono::nanoseconds(0));
    EXPECT_LE(n, 1u);
    read += n;
    // Ticks that found nothing yet are left out, so the number of ticks can be compared with the
    // number of datagrams.
    if (n > 0) ++ticks;
  }
  EXPECT_EQ(read, sent);
  EXPECT_EQ(ticks, sent);
  // Spreading a frame over many ticks must not harm it: the last picture is decoded as if it had
  // been read in one go.
  EXPECT_EQ(r.Stamp(), std::optional<uint32_t>(stream.back().stamp));
}

// Every datagram and frame that goes no further is counted with its reason.
TEST(NetReceiveCounts, EachDropIsCountedByItsReason) {
  Started r;
  r.receive.counts = receiving::MakeReceiveCounters();
  const auto count = [&](receiving::Count c) {
    return r.receive.counts->Value(static_cast<size_t>(c));
  };
  const std::vector<StreamFrame> stream = EncodeStream({.frames = 5, .firstSequence = 60});
  ASSERT_EQ(stream.size(), 5u);
  // Frame 2 is fed without its last datagram. With only one, nothing of it would be fed and there
  // would be no frame to give up.
  ASSERT_GE(stream[2].datagrams.size(), 2u);
  // A predicted frame before any key frame.
  r.FeedFrames({stream[1]});
  // Without a key frame the receiver refuses each datagram by itself, so the count is that of
  // datagrams, not 1 for the frame.
  EXPECT_EQ(count(receiving::Count::kWaitingForKeyFrame), stream[1].datagrams.size());
  r.FeedFrames({stream[0]});
  r.Feed(stream[0].datagrams.back());  // a repeat behind a whole frame gives nothing up
  // Frame 2 loses its last datagram: given up when frame 3 starts, which then follows a loss.
  for (size_t k = 0; k + 1 < stream[2].datagrams.size(); ++k) r.Feed(stream[2].datagrams[k]);
  r.FeedFrames({stream[3]});
  Datagram version = stream[4].datagrams[0];
  // The top two bits become 01, which is version 1.
  version[0] = 0x40;
  r.Feed(version);
  r.Feed(Datagram(stream[4].datagrams[0].begin(), stream[4].datagrams[0].begin() + 12));
  // Only the key frame was completed. The repeat of its last datagram must not complete it again,
  // and the frame behind the loss does not count as completed.
  EXPECT_EQ(count(receiving::Count::kFramesCompleted), 1u);
  EXPECT_EQ(count(receiving::Count::kFrameNotShown), 1u) << "no window context here";
  EXPECT_EQ(count(receiving::Count::kFrameAbandoned), 1u);
  EXPECT_EQ(count(receiving::Count::kFrameAfterLoss), 1u);
  EXPECT_EQ(count(receiving::Count::kBadVersion), 1u);
  EXPECT_EQ(count(receiving::Count::kTooShort), 1u);
  EXPECT_EQ(count(receiving::Count::kFrameUndecodable), 0u);
}

TEST(NetReceivePathFailure, AFrameThatDoesNotDecodeIsNotShownAndTheReceiverWaitsForAKeyFrame) {
  Started r;
  const std::vector<StreamFrame> stream = EncodeStream({.frames = 3, .firstSequence = 40});
  ASSERT_EQ(stream.size(), 3u);
  ASSERT_EQ(r.FeedFrames({stream[0]}), std::vector<Processed>{Processed::kNotShown});
  // A complete key frame of bytes that are no MPEG-4.
  const std::vector<uint8_t> junk(900, 0x47);
  for (const Datagram& d : Packetize(junk, 41, 0, true, "")) r.Feed(d);
  EXPECT_EQ(r.state.nLastSeq, 0);
  EXPECT_EQ(r.Stamp(), std::optional<uint32_t>(stream[0].stamp)) << "the junk was drawn over";
  // The next frame is no key frame: dropped before it is assembled.
  EXPECT_EQ(r.Feed(stream[2].datagrams.front()), Processed::kNotAssembled);
}

TEST(NetReceivePathFailure, AStreamOfAnotherSizeThanTheVideoOutDecodesNothing) {
  // The receiver is set to QCIF while EncodeStream's default picture is CIF.
  Started r(176, 144);
  r.receive.counts = receiving::MakeReceiveCounters();
  const std::vector<Processed> last = r.FeedFrames(EncodeStream({.frames = 3}));
  // A wrong size has a count of its own, apart from frames that cannot be decoded. It is 1 because
  // the two later frames are refused before they get to the decoder.
  EXPECT_EQ(r.receive.counts->Value(static_cast<size_t>(receiving::Count::kFrameOtherSize)), 1u);
  EXPECT_EQ(r.receive.counts->Value(static_cast<size_t>(receiving::Count::kFrameUndecodable)), 0u);
  // The key frame does not decode, and the frames behind it wait for the next key frame.
  EXPECT_EQ(last, (std::vector<Processed>{Processed::kOtherSize, Processed::kNotAssembled,
                                          Processed::kNotAssembled}));
  EXPECT_EQ(r.state.nLastSeq, 0);
}

TEST(NetReceivePathFailure, AFailedDecodeSetsTheSequenceBackEvenForAGoodFrame) {
  Started r;
  codec::testing::FakeCodecLibrary fake;
  // The frames themselves are good and only the decoder's answer is a failure, so the test shows
  // that the result of the decode call alone sets the sequence back.
  fake.FailDecode(codec::kCodecFailure, 1);
  const std::vector<Processed> last = r.FeedFrames(EncodeStream({.frames = 2}));
  EXPECT_EQ(last[0], Processed::kUndecodable);
  EXPECT_EQ(last[1], Processed::kNotAssembled) << "not synchronised after the failure";
  EXPECT_EQ(r.state.nLastSeq, 0);
}

// Nothing of a datagram that fails validation reaches the reassembly buffer or any state.
struct DropCase {
  const char* name;
  Datagram bytes;
};

std::vector<DropCase> DropCases() {
  const uint8_t payload[20] = {};
  // A frame complete in one datagram, 20 bytes of 20. Each case changes one thing in it, so a
  // refusal can come only from that change.
  Datagram good = MakeDatagram(7, true, 20, payload);
  std::vector<DropCase> cases;
  cases.push_back({"TwelveBytes", Datagram(good.begin(), good.begin() + 12)});
  cases.push_back({"FiveBytes", Datagram(good.begin(), good.begin() + 5)});
  Datagram huge = good;
  // One byte more than the datagram buffer holds, the smallest size that must be refused for its
  // length.
  huge.resize(kBufferSize + 1, 0x55);
  cases.push_back({"MoreThan300000", huge});
  Datagram version = good;
  version[0] = 0x40;
  cases.push_back({"Version1", version});
  Datagram padding = good;
  padding[0] |= 0x20;
  cases.push_back({"Padding", padding});
  Datagram extension = good;
  extension[0] |= 0x10;
  cases.push_back({"Extension", extension});
  Datagram type = good;
  // The marker bit 0x80 is kept, so only the payload type in the lower seven bits is wrong.
  type[1] = 0x80 | 32;
  cases.push_back({"PayloadType32", type});
  Datagram csrc = good;
  csrc[0] |= 0x0F;  // 60 bytes of CSRC list behind the header, 20 there
  cases.push_back({"CsrcPastTheEnd", csrc});
  return cases;
}

class NetReceivePathDrop : public ::testing::TestWithParam<DropCase> {};

TEST_P(NetReceivePathDrop, NothingIsCopiedOrChangedBeforeValidationHasPassed) {
  Receiver r;
  // Buffer and state get values that are easy to recognise. A datagram numbered 7 and marked as a
  // key frame would change them if any of it were used before validation had finished.
  std::fill_n(r.receive.m_pFrameBuf.get(), kBufferSize, uint8_t{0xAB});
  r.receive.m_nBytesAssembled = 17;
  r.state.nLastSeq = 5;
  r.state.nAssemblingSeq = 6;
  const Datagram& d = GetParam().bytes;
  // The datagram buffer holds 300000 bytes: a longer read is cut by the socket; here the
  // count alone says "more than 300000".
  std::copy_n(d.begin(), std::min(d.size(), kBufferSize), r.receive.m_pDatagramBuf.get());
  // Reception was never started here, so there is no decoder; validation has to refuse the
  // datagram before one would be needed.
  EXPECT_EQ(ProcessDatagram(r.receive, r.state, d.size()), Processed::kInvalid);
  EXPECT_EQ(r.receive.m_nBytesAssembled, 17);
  EXPECT_EQ(r.state.nLastSeq, 5);
  EXPECT_EQ(r.state.nAssemblingSeq, 6);
  const BYTE* buf = r.receive.m_pFrameBuf.get();
  EXPECT_TRUE(std::all_of(buf, buf + kBufferSize, [](BYTE b) { return b == 0xAB; }));
}

INSTANTIATE_TEST_SUITE_P(Rules, NetReceivePathDrop, ::testing::ValuesIn(DropCases()),
                         [](const ::testing::TestParamInfo<DropCase>& info) {
                           return info.param.name;
                         });

TEST(NetReceivePathBounds, APayloadThatDoesNotFitIsDroppedAndNothingIsWrittenPastTheBuffer) {
  Receiver r;
  // 297000 plus the payload's 5000 is 302000, past the 300000 bytes of the buffer, although the
  // count before the copy is still within it. The check therefore has to include the new payload.
  r.receive.m_nBytesAssembled = 297000;  // below the ceiling
  r.state.nLastSeq = 5;
  r.state.nAssemblingSeq = 6;
  const std::vector<uint8_t> payload(5000, 0x11);
  // The number matches the frame in assembly and the claimed 400000 bytes are not reached, so the
  // missing room in the buffer is what stops this payload from being appended.
  const Datagram d = MakeDatagram(6, false, 400000, payload);
  std::copy(d.begin(), d.end(), r.receive.m_pDatagramBuf.get());
  EXPECT_EQ(ProcessDatagram(r.receive, r.state, d.size()), Processed::kNotAssembled);
  EXPECT_EQ(r.receive.m_nBytesAssembled, 297000);
}

// --- Group sockets, in a namespace of the test's own ---

std::string GroupSocketIsReadFirstAndEachStartOpensAFreshOne() {
  // Like the other functions run in a namespace, this one returns an empty string for success and
  // otherwise the text of what went wrong.
  Receiver r;
  r.SetGroup("239.1.2.3", 0);
  // A group port the test knows: the group socket binds any address at it.
  const SOCKET probe = OpenVideoSocket(kLoopback, 0);
  const uint16_t groupPort = BoundPort(probe);
  closesocket(probe);
  r.addresses.m_usMulticastPort = groupPort;
  if (!StartReceiving(r.receive, r.addresses, r.state).started) return "not started";
  const SOCKET group = r.addresses.m_hMulticastSocket;
  if (!IsIPv4DatagramSocket(group)) return "no group socket";

  const SOCKET tx = OpenVideoSocket(kLoopback, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(groupPort);
  to.sin_addr.s_addr = inet_addr("239.1.2.3");
  const Datagram toGroup = Partial(9);
  const Datagram toRecv = Partial(7);
  sockaddr_in recvTo = to;
  recvTo.sin_addr.s_addr = htonl(kLoopback);
  recvTo.sin_port = htons(r.RecvPort());
  // The receive socket gets its datagram first, so arrival order speaks against the group socket
  // and only the reading rule can put number 9 in front.
  sendto(tx, toRecv.data(), toRecv.size(), 0, reinterpret_cast<sockaddr*>(&recvTo), sizeof recvTo);
  sendto(tx, toGroup.data(), toGroup.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
  pollfd p[2] = {{group, POLLIN, 0}, {r.state.hRecvSocket, POLLIN, 0}};
  for (int i = 0; i < 100 && !(Waiting(group) && Waiting(r.state.hRecvSocket)); ++i) poll(p, 2, 50);
  if (!Waiting(group)) return "nothing arrived from the group";
  if (ReadAndProcess(r.receive, group, r.state, 1) != 1) return "no datagram read";
  if (r.state.nAssemblingSeq != 9) return "the receive socket was read before the group socket";
  if (ReadAndProcess(r.receive, group, r.state) != 1) return "the receive socket was not read";
  if (r.state.nAssemblingSeq != 7) return "wrong second datagram";

  // Remembered to show the different lifetimes: a stop closes the group socket and resets its
  // number, while the receive socket has to survive the stop and the second start.
  const SOCKET recv = r.state.hRecvSocket;
  StopReceiving(r.receive, r.addresses);
  if (r.addresses.m_hMulticastSocket != -1) return "the group socket stayed after the stop";
  if (IsIPv4DatagramSocket(group)) return "the group socket is still open";
  if (!StartReceiving(r.receive, r.addresses, r.state).started) return "not started again";
  if (!IsIPv4DatagramSocket(r.addresses.m_hMulticastSocket)) return "no fresh group socket";
  if (r.state.hRecvSocket != recv) return "the receive socket was replaced";
  closesocket(tx);
  return {};
}

std::string WithoutReceiveSocketTheGroupSocketIsNotRead() {
  Receiver r;
  // An address that cannot be opened leaves the receive socket at -1, while the group socket,
  // which does not depend on it, opens as usual.
  state::CopyToTextField(r.addresses.m_szRecvLocalIP, "999.1.1.1");
  r.SetGroup("239.1.2.3", 0);
  const SOCKET probe = OpenVideoSocket(kLoopback, 0);
  r.addresses.m_usMulticastPort = BoundPort(probe);
  closesocket(probe);
  if (!StartReceiving(r.receive, r.addresses, r.state).started) return "not started";
  if (r.state.hRecvSocket != -1) return "a receive socket opened at 999.1.1.1";
  const SOCKET group = r.addresses.m_hMulticastSocket;
  if (!IsIPv4DatagramSocket(group)) return "no group socket";
  const SOCKET tx = OpenVideoSocket(kLoopback, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(r.addresses.m_usMulticastPort);
  to.sin_addr.s_addr = inet_addr("239.1.2.3");
  const Datagram d = Partial(9);
  sendto(tx, d.data(), d.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
  pollfd p{group, POLLIN, 0};
  if (poll(&p, 1, 5000) <= 0) return "nothing arrived from the group";
  // ReceiveTick takes the group socket from the addresses itself, so this checks the whole tick. A
  // group datagram is known to be waiting, so 0 means it was left alone and not that it had yet to
  // arrive.
  if (ReceiveTick(r.receive, r.addresses, r.state) != 0) return "a datagram was read";
  if (!Waiting(group)) return "the group datagram is gone";
  closesocket(tx);
  return {};
}

std::string FailingDecoderCreationPilesUpNoGroupSockets() {
  Receiver r;
  r.SetGroup("239.1.2.3", 0);
  codec::testing::FakeCodecLibrary fake;
  fake.FailDecoderCreate(codec::kCodecFailure);
  if (StartReceiving(r.receive, r.addresses, r.state).started) return "started without decoder";
  // Taken after the first failed start, because that one opened the receive socket, which stays.
  // From here on each failed start must close what it opened, or 20 rounds would show as extra
  // descriptors.
  const int open = OpenDescriptors();
  for (int i = 0; i < 20; ++i) {
    if (StartReceiving(r.receive, r.addresses, r.state).started) return "started";
    if (r.addresses.m_hMulticastSocket != -1) return "the group socket stayed open";
  }
  if (OpenDescriptors() != open) return "descriptors piled up";
  if (!IsIPv4DatagramSocket(r.state.hRecvSocket)) return "the receive socket was not kept";
  return {};
}

TEST(NetReceiverGroup, GroupSocketIsReadFirstAndEachStartOpensAFreshOne) {
  // Making a network namespace needs privileges, so without root the test is skipped instead of
  // failing.
  if (!velmora_test::IsRoot()) GTEST_SKIP() << "needs root to make a network namespace";
  EXPECT_IN_FRESH_NAMESPACE(true, GroupSocketIsReadFirstAndEachStartOpensAFreshOne);
}

TEST(NetReceiverGroup, WithoutReceiveSocketTheGroupSocketIsNotRead) {
  if (!velmora_test::IsRoot()) GTEST_SKIP() << "needs root to make a network namespace";
  EXPECT_IN_FRESH_NAMESPACE(true, WithoutReceiveSocketTheGroupSocketIsNotRead);
}

TEST(NetReceiverGroup, FailingDecoderCreationPilesUpNoGroupSockets) {
  if (!velmora_test::IsRoot()) GTEST_SKIP() << "needs root to make a network namespace";
  EXPECT_IN_FRESH_NAMESPACE(true, FailingDecoderCreationPilesUpNoGroupSockets);
}

}  // namespace
}  // namespace test
}  // namespace net
