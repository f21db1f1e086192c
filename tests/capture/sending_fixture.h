// Sending without a capture window: the capture side's own StartSending, with frames that a
// test hands to the pipeline itself, on a clock the test drives. Its datagrams go to a test
// socket on loopback.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "tests/support/test_clock.h"
#include "tests/support/udp_receiver.h"

namespace capture::test {

using velmora::test::Datagram;
using velmora::test::UdpReceiver;

// Frame t of a moving picture, bottom-up, 24-bit or RGB555, with value stamped as its
// barcode.
std::vector<uint8_t> StampedFrame(int width, int height, bool rgb16, int t, uint32_t value);

class SendingFixture : public ::testing::Test {
 protected:
  void TearDown() override;

  // Sets the picture, the depth and the name, points the destination at receiver, and
  // starts sending. The send socket opened by the first start is kept for the next ones
  // and closed at the end of the test.
  void StartSending(int width, int height, bool rgb16, const char* name, int frameRate);
  void StopSending();

  // Hands one frame to the pipeline at tick now.
  void Deliver(const std::vector<uint8_t>& frame, DWORD now, DWORD flags = 1);

  UdpReceiver receiver;
  std::unique_ptr<velmora::test::TestClock> clock_;

 private:
  bool ownsSendSocket_ = false;
};

}  // namespace capture::test
