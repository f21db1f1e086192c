// Sending through the control's methods: controls sited on a test page with the pattern
// driver (velmora::test::ControlFixture), configured as a host configures a sender, with
// their datagrams going to a test socket on loopback.
#pragma once

#include <cstdint>

#include "state/process_state.h"
#include "tests/support/control_fixture.h"
#include "tests/support/udp_receiver.h"

namespace capture::test {

using velmora::test::SitedControl;
using velmora::test::UdpReceiver;

class CaptureSendFixture : public velmora::test::ControlFixture {
 protected:
  // Sender settings as a host gives them, with the destination at receiver_.
  void Configure(CVelmoraCtrl& ctrl, const char* size, const char* name) {
    ctrl.SetBandwidth(1500000, 1);  // 30 fps tier
    ctrl.SetLocalIPAddress("127.0.0.1", 0);
    ctrl.SetRemoteIPAddress("127.0.0.1", static_cast<short>(receiver_.Port()), 0);
    ctrl.SetVideoInFormat(size);
    ctrl.SetUserName(name);
    ctrl.SetLanguageVersion(2);
  }

  bool WaitForDatagrams(size_t count, DWORD timeoutMs = 60000) {
    return page_->PumpUntil([&] { return receiver_.CollectedCount() >= count; }, timeoutMs);
  }
  // Pumps until the process has sent count frames more than it had when seq was read.
  bool WaitForFrames(uint16_t seq, uint16_t count, DWORD timeoutMs = 60000) {
    return page_->PumpUntil(
        [&] { return static_cast<uint16_t>(state::VideoState().usSequence.load() - seq) >= count; },
        timeoutMs);
  }

  static bool Released() {
    const state::ProcessVideoState& state = state::VideoState();
    return state.pPacketBuf == nullptr && state.pFrameBuf == nullptr &&
           state.encCreate.handle == nullptr;
  }

  UdpReceiver receiver_;
};

}  // namespace capture::test
