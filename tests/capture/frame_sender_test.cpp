// Cutting an encoded frame into datagrams on a real socket: each datagram is the header
// and name block followed by its slice, at most 800 payload bytes, in order.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "capture/frame_sender.h"
#include "tests/capture/udp_receiver.h"

namespace capture {
namespace {

// Prefix bytes count up from 0xA0 and frame bytes step by 7, so the frame pattern repeats after
// 256 bytes. As 800 is no multiple of 256, a slice taken 800 bytes too early or too late does not
// match.
std::vector<uint8_t> Block(size_t prefix, size_t frameLength) {
  std::vector<uint8_t> block(prefix + frameLength);
  for (size_t i = 0; i < prefix; ++i) block[i] = static_cast<uint8_t>(0xA0 + i);
  for (size_t i = 0; i < frameLength; ++i) block[prefix + i] = static_cast<uint8_t>(i * 7 + 1);
  return block;
}

// A frame, the prefix before it and the payload sizes expected, in sending order.
struct CutCase {
  size_t frameLength;
  size_t prefix;
  std::vector<size_t> payloads;
};

// Covers both sides of the 800-byte limit: 800 fits one datagram, 801 needs a second for its last
// byte. An empty frame sends nothing and still counts as complete.
TEST(CaptureSendFrameDatagramsTest, CutsTheFrameIntoSlicesBehindTheSamePrefix) {
  const CutCase cases[] = {
      {0, 12, {}},         {1, 12, {1}},           {799, 28, {799}},          {800, 12, {800}},
      {801, 28, {800, 1}}, {1600, 28, {800, 800}}, {1601, 12, {800, 800, 1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.frameLength << " bytes behind " << c.prefix);
    test::UdpReceiver receiver;
    test::UdpSender sender;
    const std::vector<uint8_t> block = Block(c.prefix, c.frameLength);
    const DatagramsSent sent =
        SendFrameDatagrams(sender.fd(), receiver.Address(), block, c.prefix, c.frameLength);
    EXPECT_TRUE(sent.complete);
    EXPECT_EQ(sent.datagrams, c.payloads.size());

    const auto got = receiver.ReceiveAll(c.payloads.size());
    ASSERT_EQ(got.size(), c.payloads.size());
    size_t offset = 0;
    size_t bytes = 0;
    for (size_t k = 0; k < got.size(); ++k) {
      ASSERT_EQ(got[k].size(), c.prefix + c.payloads[k]) << "datagram " << k;
      EXPECT_TRUE(std::equal(block.begin(), block.begin() + c.prefix, got[k].begin()));
      // The offset counts frame bytes alone; for 1601 bytes the slices start at 0, 800 and 1600.
      EXPECT_TRUE(
          std::equal(got[k].begin() + c.prefix, got[k].end(), block.begin() + c.prefix + offset));
      offset += c.payloads[k];
      bytes += got[k].size();
    }
    // The total includes the repeated prefix: 801 bytes behind 28 make 828 + 29 = 857.
    EXPECT_EQ(sent.bytes, bytes);
    EXPECT_FALSE(receiver.HasMore());
  }
}

// Descriptor -1 makes the first send fail, so none of the three datagrams that 2400 bytes need is
// counted.
TEST(CaptureSendFrameDatagramsTest, StopsAtTheFirstFailedSend) {
  test::UdpReceiver receiver;
  const std::vector<uint8_t> block = Block(12, 2400);
  const DatagramsSent sent = SendFrameDatagrams(-1, receiver.Address(), block, 12, 2400);
  EXPECT_FALSE(sent.complete);
  EXPECT_EQ(sent.datagrams, 0u);
  EXPECT_FALSE(receiver.HasMore());
}

// The block holds 112 bytes. The calls claim 11 + 100 = 111 and 12 + 101 = 113, so a block one
// byte too long is refused as well as one too short.
TEST(CaptureSendFrameDatagramsTest, SendsNothingForABlockThatDoesNotHoldTheFrame) {
  test::UdpReceiver receiver;
  test::UdpSender sender;
  const std::vector<uint8_t> block = Block(12, 100);
  for (const size_t prefix : {size_t{11}, size_t{12}}) {
    const DatagramsSent sent = SendFrameDatagrams(sender.fd(), receiver.Address(), block, prefix,
                                                  prefix == 12 ? 101 : 100);
    EXPECT_FALSE(sent.complete);
    EXPECT_EQ(sent.datagrams, 0u);
  }
  EXPECT_FALSE(receiver.HasMore());
}

}  // namespace
}  // namespace capture
