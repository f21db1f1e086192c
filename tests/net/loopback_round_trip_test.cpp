// Frames cut into datagrams, sent by gather sends over real loopback sockets, read back,
// validated and reassembled; and the traffic counters of both sockets.
#include <gtest/gtest.h>

#include <vector>

#include "codec/limits.h"
#include "net/datagram_parser.h"
#include "net/frame_assembler.h"
#include "net/open_video_socket.h"
#include "net/packet_writer.h"
#include "net/packetizer.h"
#include "net/wire_format.h"
#include "platform/winsock/datagram_io.h"
#include "platform/winsock/socket_counters.h"

namespace net {
namespace {

using Bytes = std::vector<uint8_t>;
constexpr uint32_t kLoopback = 0x7F000001;

// Both sockets are opened on port 0, so the system picks the port; getsockname reads back its
// choice and ntohs turns it into host order.
uint16_t LocalPort(SOCKET s) {
  sockaddr_in a{};
  socklen_t length = sizeof a;
  EXPECT_EQ(getsockname(s, reinterpret_cast<sockaddr*>(&a), &length), 0);
  return ntohs(a.sin_port);
}

// select takes the highest descriptor plus one and returns how many are ready, so a timeout (0)
// and an error (-1) both come out false.
bool WaitReadable(SOCKET s) {
  fd_set set;
  FD_ZERO(&set);
  FD_SET(s, &set);
  timeval timeout{20, 0};  // only a failure waits this long
  return select(s + 1, &set, nullptr, nullptr, &timeout) == 1;
}

class LoopbackRoundTrip : public testing::Test {
 protected:
  void SetUp() override {
    tx_ = OpenVideoSocket(kLoopback, 0);
    rx_ = OpenVideoSocket(kLoopback, 0);
    ASSERT_NE(tx_, INVALID_SOCKET);
    ASSERT_NE(rx_, INVALID_SOCKET);
    // The receiver must be bound before its port can be read, so the destination is made last.
    to_ = platform::MakeDestination("127.0.0.1", LocalPort(rx_));
  }
  void TearDown() override {
    closesocket(tx_);
    closesocket(rx_);
  }

  // Sends one frame as the sender does; returns the datagrams sent.
  size_t SendFrame(uint16_t sequence, bool key, const Bytes& frame, const char* name) {
    // There is room for the longest prefix, 28 bytes. With an empty name the prefix is the 12-byte
    // header alone, the frame follows at once, and 16 bytes at the end stay unused.
    Bytes block(kHeaderSize + kNameBlockSize + frame.size());
    const size_t prefix = kHeaderSize + *WriteVideoPacketHeader(block, {sequence, 800, 1}, name);
    std::copy(frame.begin(), frame.end(), block.begin() + prefix);
    EXPECT_TRUE(CompleteVideoPacketHeader(block, key, static_cast<uint32_t>(frame.size())));
    const auto packetizer = FramePacketizer::Create(block, prefix, frame.size());
    for (size_t k = 0; k < packetizer->Count(); ++k) {
      const DatagramParts parts = packetizer->Parts(k);
      EXPECT_EQ(platform::SendDatagramGather(tx_, parts.prefix, parts.slice, to_),
                static_cast<int>(parts.size()));
    }
    return packetizer->Count();
  }

  // Reads n datagrams and assembles each; returns the last outcome.
  Outcome Receive(size_t n) {
    Outcome last = Outcome::kDropped;
    for (size_t i = 0; i < n; ++i) {
      EXPECT_TRUE(WaitReadable(rx_));
      const int got = platform::ReceiveDatagram(rx_, datagram_);
      EXPECT_GT(got, 0);
      // EXPECT does not leave the function, and a negative count passed to first() below would
      // become a huge length.
      if (got <= 0) return last;
      const auto view = ParseDatagram(std::span<const uint8_t>(datagram_).first(got));
      EXPECT_TRUE(view.has_value());
      if (view) last = assembler_.Insert(*view);
    }
    return last;
  }

  SOCKET tx_ = INVALID_SOCKET;
  SOCKET rx_ = INVALID_SOCKET;
  sockaddr_in to_{};
  Bytes datagram_ = Bytes(kBufferSize);
  Bytes frameBuf_ = Bytes(kBufferSize);
  int32_t count_ = 0, lastSeq_ = 0, assemblingSeq_ = 0;
  // The assembler works on the members above, which the tests read and set directly. Members are
  // initialised in declaration order, so those have to stand before it.
  FrameAssembler assembler_{frameBuf_, count_, lastSeq_, assemblingSeq_,
                            codec::kDecoderReadAheadBytes};
};

TEST_F(LoopbackRoundTrip, FramesArriveWholeAndInOrder) {
  Bytes key(5000), delta(1601);
  // The seven slices of the key frame begin with 0, 224, 192 and so on down to 64, all different,
  // so a slice in the wrong place changes the result.
  for (size_t i = 0; i < key.size(); ++i) key[i] = static_cast<uint8_t>(i * 7);
  for (size_t i = 0; i < delta.size(); ++i) delta[i] = static_cast<uint8_t>(i * 13 + 1);

  ASSERT_EQ(SendFrame(100, true, key, "abc"), 7u);
  EXPECT_EQ(Receive(7), Outcome::kFrameComplete);
  EXPECT_EQ(Bytes(assembler_.Frame().begin(), assembler_.Frame().end()), key);

  // Sequence 101 follows directly on the completed key frame 100; a gap would get the delta frame
  // discarded.
  ASSERT_EQ(SendFrame(101, false, delta, ""), 3u);
  EXPECT_EQ(Receive(3), Outcome::kFrameComplete);
  EXPECT_EQ(Bytes(assembler_.Frame().begin(), assembler_.Frame().end()), delta);
  EXPECT_EQ(lastSeq_, 101);

  const platform::SocketCounters sent = platform::GetSocketCounters(tx_);
  const platform::SocketCounters received = platform::GetSocketCounters(rx_);
  EXPECT_EQ(sent.datagramsSent, 10u);
  // Each datagram repeats its prefix, 28 bytes with a name and 12 without: 196 + 5000 + 36 + 1601
  // = 6833. IP and UDP headers are not counted.
  EXPECT_EQ(sent.bytesSent, 7 * 28u + 5000 + 3 * 12u + 1601);
  EXPECT_EQ(received.datagramsReceived, 10u);
  EXPECT_EQ(received.bytesReceived, sent.bytesSent);
}

TEST_F(LoopbackRoundTrip, KeepAlivePacketsAreDroppedOrStartAnEmptyFrame) {
  Bytes keepAlive(kHeaderSize + kNameBlockSize);
  const size_t plain = *WriteKeepAlivePacket(keepAlive, {5, 0, 0x01020304}, "");
  ASSERT_EQ(platform::SendDatagram(tx_, std::span(keepAlive).first(plain), to_), 12);
  ASSERT_TRUE(WaitReadable(rx_));
  const int got = platform::ReceiveDatagram(rx_, datagram_);
  ASSERT_EQ(got, 12);
  // Receive expects every datagram to parse, so the bare 12-byte header is read by hand and its
  // drop reason asked for.
  EXPECT_EQ(ValidateDatagram(std::span<const uint8_t>(datagram_).first(got)).reason,
            DropReason::kTooShort);

  const size_t named = *WriteKeepAlivePacket(keepAlive, {5, 0, 0x01020304}, "rx");
  ASSERT_EQ(platform::SendDatagram(tx_, std::span(keepAlive).first(named), to_), 28);
  lastSeq_ = 4;  // synchronised
  EXPECT_EQ(Receive(1), Outcome::kKept);
  // Nothing stands behind the 28-byte prefix, so the packet opens frame 5 without adding a byte to
  // it.
  EXPECT_EQ(count_, 0);
  EXPECT_EQ(assemblingSeq_, 5);
}

}  // namespace
}  // namespace net
