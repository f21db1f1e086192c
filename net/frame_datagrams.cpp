#include "net/frame_datagrams.h"

#include "net/packetizer.h"
#include "platform/winsock/datagram_io.h"

namespace net {

DatagramsSent SendFrameDatagrams(SOCKET s, const sockaddr_in& to, std::span<const uint8_t> block,
                                 size_t prefixLength, size_t frameLength) {
  DatagramsSent sent;
  const auto packetizer = FramePacketizer::Create(block, prefixLength, frameLength);
  if (!packetizer) {
    sent.complete = frameLength == 0;
    return sent;
  }
  for (size_t k = 0; k < packetizer->Count(); ++k) {
    const DatagramParts parts = packetizer->Parts(k);
    const int n = platform::SendDatagramGather(s, parts.prefix, parts.slice, to);
    if (n < 0 || static_cast<size_t>(n) != parts.size()) {
      sent.complete = false;
      break;
    }
    ++sent.datagrams;
    sent.bytes += parts.size();
  }
  return sent;
}

}  // namespace net
