// A sender without a capture window: a control whose sending has been started by the
// capture side's own StartSending, to which a test hands frames by calling the pipeline
// directly, on a clock the test drives. Its datagrams go to a test socket on loopback.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "control/velmora_ctrl.h"
#include "tests/capture/udp_receiver.h"

namespace capture::test {

// Frame t of a moving picture, bottom-up, 24-bit or RGB555, with value stamped as its
// barcode.
std::vector<uint8_t> StampedFrame(int width, int height, bool rgb16, int t, uint32_t value);

class SendingFixture : public ::testing::Test {
 protected:
  void TearDown() override;

  // Sets the picture, the depth and the name, points the destination at receiver, and
  // starts sending.
  void StartSending(int width, int height, bool rgb16, const char* name, int frameRate);
  void StopSending();

  // Hands one frame to the pipeline at tick now.
  void Deliver(const std::vector<uint8_t>& frame, DWORD now, DWORD flags = 1);
  static DWORD Tick();

  UdpReceiver receiver;
  CVelmoraCtrl* ctrl = nullptr;
};

}  // namespace capture::test
