/*
 * Builds stamped test pictures and drives the sending side without a capture window. StartSending
 * fills the process-wide video state before it calls the sending layer, Deliver then passes frames
 * to the stream callback by hand, and StopSending ends the session. The clock made by the first
 * start is shared by later ones, so Deliver needs a StartSending before it.
 */
#include "tests/capture/sending_fixture.h"

#include <unistd.h>

#include <cstring>

#include "codec/testing/test_sequence.h"
#include "platform/vfw/barcode.h"
#include "platform/vfw/capture.h"
#include "sending/pipeline.h"
#include "sending/sending.h"
#include "state/process_state.h"

namespace capture::test {

std::vector<uint8_t> StampedFrame(int width, int height, bool rgb16, int t, uint32_t value) {
  std::vector<uint8_t> bgr =
      codec::testing::TestFrame(width, height, t, codec::testing::PixelFormat::kBgr24BottomUp);
  if (!rgb16) {
    EXPECT_TRUE(platform::StampBarcode(bgr, width, height, 24, value));
    return bgr;
  }
  std::vector<uint8_t> frame(static_cast<size_t>(width) * height * 2);
  for (size_t i = 0; i < static_cast<size_t>(width) * height; ++i) {
    // Packs B, G, R bytes into 5 bits each with red on top: B=255, G=128, R=8 gives 1<<10 | 16<<5
    // | 31 = 0x061F.
    const uint16_t px = static_cast<uint16_t>(((bgr[3 * i + 2] >> 3) << 10) |
                                              ((bgr[3 * i + 1] >> 3) << 5) | (bgr[3 * i] >> 3));
    std::memcpy(&frame[2 * i], &px, 2);
  }
  // Stamped after the reduction to 16 bits, so the code is written at the depth that is sent.
  EXPECT_TRUE(platform::StampBarcode(frame, width, height, 16, value));
  return frame;
}

void SendingFixture::StartSending(int width, int height, bool rgb16, const char* name,
                                  int frameRate) {
  if (!clock_) {
    clock_ = std::make_unique<velmora::test::TestClock>(velmora::test::TestClock::Ticks::kDriven);
  }
  state::ProcessVideoState& state = state::VideoState();
  state.nVideoInWidth.store(width);
  state.nVideoInHeight.store(height);
  state.bUseRGB16.store(rgb16 ? 1 : 0);
  state.nFrameRate.store(frameRate);
  state.szUserName.Set(name);
  state.szSendRemoteIP.Set("127.0.0.1");
  state.usSendRemotePort.store(receiver.Port());
  // No capture window: the test delivers the frames itself.
  const sending::SendStart start =
      sending::StartSending(state, nullptr, {width, height, rgb16}, "127.0.0.1", 0);
  // A failed assertion returns from here with bSending still 0, so TearDown's StopSending does
  // nothing.
  ASSERT_TRUE(start.started);
  if (start.openedSendSocket) ownsSendSocket_ = true;
  state.bSending.store(1);
}

void SendingFixture::StopSending() {
  state::ProcessVideoState& state = state::VideoState();
  if (!state.bSending.load()) return;
  state.bSending.store(0);
  sending::FinishSending(state, nullptr);
}

void SendingFixture::Deliver(const std::vector<uint8_t>& frame, DWORD now, DWORD flags) {
  clock_->Set(now);
  VIDEOHDR hdr = {};
  hdr.lpData = const_cast<BYTE*>(frame.data());
  hdr.dwBufferLength = static_cast<DWORD>(frame.size());
  hdr.dwBytesUsed = static_cast<DWORD>(frame.size());
  hdr.dwFlags = flags;
  hdr.dwUser = reinterpret_cast<DWORD_PTR>(&state::VideoState());  // as the capture window sets it
  EXPECT_EQ(sending::VideoStreamCallback(nullptr, &hdr), TRUE);
}

void SendingFixture::TearDown() {
  StopSending();
  state::ProcessVideoState& state = state::VideoState();
  // Closed after sending has ended; resetting the handle keeps the next test in this process from
  // finding a closed descriptor.
  if (ownsSendSocket_ && state::IsSocket(state.hSendSocket.load())) {
    close(state.hSendSocket.load());
    state.hSendSocket.store(state::kNoSocket);
  }
  clock_.reset();
}

}  // namespace capture::test
