// Cutting an encoded frame into datagrams on a real socket: each datagram is the header
// and name block followed by its slice, at most 800 payload bytes, in order.
#include <gtest/gtest.h>
#include <linux/sockios.h>
#include <netinet/in.h>
#include <netinet/udp.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <cstdint>
#include <vector>

#include "net/frame_datagrams.h"
#include "tests/support/udp_receiver.h"

namespace net {
namespace {

using velmora::test::UdpReceiver;
using velmora::test::UdpSender;

std::vector<uint8_t> Block(size_t prefix, size_t frameLength) {
  std::vector<uint8_t> block(prefix + frameLength);
  for (size_t i = 0; i < prefix; ++i) block[i] = static_cast<uint8_t>(0xA0 + i);
  for (size_t i = 0; i < frameLength; ++i) block[prefix + i] = static_cast<uint8_t>(i * 7 + 1);
  return block;
}

struct CutCase {
  size_t frameLength;
  size_t prefix;
  std::vector<size_t> payloads;
};

TEST(NetSendFrameDatagramsTest, CutsTheFrameIntoSlicesBehindTheSamePrefix) {
  const CutCase cases[] = {
      {0, 12, {}},         {1, 12, {1}},           {799, 28, {799}},          {800, 12, {800}},
      {801, 28, {800, 1}}, {1600, 28, {800, 800}}, {1601, 12, {800, 800, 1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.frameLength << " bytes behind " << c.prefix);
    UdpReceiver receiver;
    UdpSender sender;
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
      EXPECT_TRUE(
          std::equal(got[k].begin() + c.prefix, got[k].end(), block.begin() + c.prefix + offset));
      offset += c.payloads[k];
      bytes += got[k].size();
    }
    EXPECT_EQ(sent.bytes, bytes);
    EXPECT_FALSE(receiver.HasMore());
  }
}

// A corked UDP socket gathers what is sent on it into one pending datagram and refuses the
// send that would take that datagram past the largest there is; the kernel then drops what
// was gathered, so a send after the refused one would be taken again. A frame sent on it
// therefore fails at a later datagram, with later ones that would still go through.
void Cork(int fd) {
  const int on = 1;
  ASSERT_EQ(setsockopt(fd, IPPROTO_UDP, UDP_CORK, &on, sizeof on), 0);
}
// Bytes the socket holds that have not gone out.
int Pending(int fd) {
  int bytes = -1;
  EXPECT_EQ(ioctl(fd, SIOCOUTQ, &bytes), 0);
  return bytes;
}

TEST(NetSendFrameDatagramsTest, StopsAtTheFirstFailedSend) {
  constexpr size_t kPrefix = 28;
  constexpr size_t kDatagram = kPrefix + 800;
  constexpr size_t kCount = 150;
  UdpReceiver receiver;

  // How many datagrams of this size a corked socket takes before it refuses one.
  size_t taken = 0;
  {
    UdpSender probe;
    Cork(probe.fd());
    const std::vector<uint8_t> datagram(kDatagram, 0x33);
    const sockaddr_in to = receiver.Address();
    while (taken < kCount && sendto(probe.fd(), datagram.data(), datagram.size(), 0,
                                    reinterpret_cast<const sockaddr*>(&to), sizeof to) > 0) {
      ++taken;
    }
    ASSERT_GT(taken, 1u);
    ASSERT_LT(taken + 2, kCount) << "the corked socket never refused a datagram";
  }

  UdpSender sender;
  Cork(sender.fd());
  const std::vector<uint8_t> block = Block(kPrefix, kCount * 800);
  const DatagramsSent sent =
      SendFrameDatagrams(sender.fd(), receiver.Address(), block, kPrefix, kCount * 800);
  EXPECT_FALSE(sent.complete);
  EXPECT_EQ(sent.datagrams, taken) << "the sending did not end at the refused datagram";
  EXPECT_EQ(sent.bytes, taken * kDatagram);
  // Nothing was tried after the refused send: the socket holds nothing new.
  EXPECT_EQ(Pending(sender.fd()), 0);
  EXPECT_FALSE(receiver.HasMore());
}

TEST(NetSendFrameDatagramsTest, SendsNothingForABlockThatDoesNotHoldTheFrame) {
  UdpReceiver receiver;
  UdpSender sender;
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
}  // namespace net
