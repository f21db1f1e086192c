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

// Sends the parity datagrams of the same frame (net/repair_format.h), `groups` of them, each
// written into scratch (at least kMaxParityDatagram bytes) in turn; pieceChecks has room for
// the CRC-32 of every piece and is filled here. Stops at the first failed or short send.
// Nothing is sent when groups is 0 or the frame is empty.
DatagramsSent SendParityDatagrams(SOCKET s, const sockaddr_in& to, std::span<const uint8_t> block,
                                  size_t prefixLength, size_t frameLength, size_t groups,
                                  std::span<uint8_t> scratch, std::span<uint32_t> pieceChecks);

}  // namespace net
