// The sizes that sending derives from the captured picture: the packet buffer the encoder
// writes into and the period at which frames are expected.
#pragma once

#include <cstddef>
#include <cstdint>

#include "capture/frame_geometry.h"
#include "codec/limits.h"
#include "net/wire_format.h"

namespace sending {

// The packet buffer for a picture: the datagram header and name block, then the space the
// encoder writes the frame into; never less than the datagram format's buffer size.
constexpr size_t PacketBufferBytes(int width, int height) {
  const size_t need =
      net::kHeaderSize + net::kNameBlockSize + codec::EncoderOutputCapacity(width, height);
  return need < net::kBufferSize ? net::kBufferSize : need;
}

// The period at which the sender expects to take frames: the frame rate's, or the capture's
// when that is slower.
constexpr int32_t ExpectedSendPeriodUs(int32_t nFrameRate, bool bUseRGB16) {
  const int32_t rate = nFrameRate > 0 ? nFrameRate : 1;
  const int32_t period = 1000000 / rate;
  const int32_t capture = capture::CaptureFramePeriodUs(bUseRGB16);
  return period > capture ? period : capture;
}

}  // namespace sending
