// The sizes that sending derives from the captured picture: the packet buffer the encoder
// writes into and the period at which frames are expected.
#pragma once

#include <cstddef>
#include <cstdint>

#include "capture/frame_geometry.h"
#include "codec/limits.h"
#include "net/packetizer.h"
#include "net/repair_format.h"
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

// The bitrate rate control is given so that the frames and their parity together keep to
// lTargetBitrate: the frame that the target and the expected period make, cut into
// datagrams, and the parity datagrams such a frame gets, take their shares of it.
constexpr int32_t EncoderBitrate(int32_t lTargetBitrate, int32_t periodUs, int32_t repairOverhead) {
  if (lTargetBitrate <= 0 || repairOverhead <= 0) return lTargetBitrate;
  const int64_t frameBytes = int64_t{lTargetBitrate} * (periodUs > 0 ? periodUs : 1) / 8000000;
  const size_t pieces = frameBytes > 0 ? net::DatagramCount(static_cast<size_t>(frameBytes)) : 1;
  const size_t groups = net::ParityGroupCount(pieces, repairOverhead);
  return static_cast<int32_t>(int64_t{lTargetBitrate} * static_cast<int64_t>(pieces) /
                              static_cast<int64_t>(pieces + groups));
}

}  // namespace sending
