// The sender's half of the frame pipeline: one captured frame becomes the datagrams of
// one encoded frame. The header and name block are written into the packet buffer, the
// encoder writes the frame directly behind them, and every datagram goes out as header +
// name block + its slice in one gather send, so nothing is copied or moved per datagram.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "platform/win/types.h"
#include "platform/winsock/winsock.h"

namespace capture {

struct DatagramsSent {
  size_t datagrams = 0;  // sends that went out whole
  size_t bytes = 0;      // their bytes
  bool complete = true;  // false when a send failed or was short and the rest was dropped
};

// Sends a frame of frameLength bytes that lies in block behind prefixLength bytes of
// header and name block (12 or 28): ceil(frameLength / 800) datagrams, each the prefix and
// at most 800 bytes of the frame, in order, stopping at the first failed or short send.
// Nothing is sent for an empty frame or a block that does not hold prefix and frame.
DatagramsSent SendFrameDatagrams(SOCKET s, const sockaddr_in& to, std::span<const uint8_t> block,
                                 size_t prefixLength, size_t frameLength);

// SendFrame: encodes the frame held in the frame buffer and sends it to the process's send
// destination, with the frame values of the process. Runs on the capture thread while
// sending, with the session's gate held. FALSE when the frame was not encoded (the frame
// values then stay); TRUE otherwise, also when a send failed.
BOOL SendFrame(std::span<const uint8_t> frame);

}  // namespace capture
