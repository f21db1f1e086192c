// Sending one encoded frame as its datagrams: each is the header and name block followed by
// at most kPayloadLimit bytes of the frame, gathered from the one block that holds them, so
// nothing is copied or moved per datagram.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "platform/winsock/winsock.h"

namespace net {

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

}  // namespace net
