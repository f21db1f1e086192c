/*
 * Sends an encoded frame and its parity from one contiguous block. Both functions have
 * FramePacketizer cut the block in the same way, so the parity describes exactly the pieces that
 * were sent; they must therefore be given the same block, prefix and frame length. They share no
 * state, and each reports its progress in its own DatagramsSent.
 */
#include "net/frame_datagrams.h"

#include "net/packetizer.h"
#include "net/repair_format.h"
#include "platform/winsock/datagram_io.h"

namespace net {

DatagramsSent SendFrameDatagrams(SOCKET s, const sockaddr_in& to, std::span<const uint8_t> block,
                                 size_t prefixLength, size_t frameLength) {
  DatagramsSent sent;
  const auto packetizer = FramePacketizer::Create(block, prefixLength, frameLength);
  if (!packetizer) {
    // An empty frame leaves nothing to send and counts as complete; any other refusal by Create is
    // reported as incomplete.
    sent.complete = frameLength == 0;
    return sent;
  }
  for (size_t k = 0; k < packetizer->Count(); ++k) {
    const DatagramParts parts = packetizer->Parts(k);
    const int n = platform::SendDatagramGather(s, parts.prefix, parts.slice, to);
    // Only whole sends are counted: when the send at k = 3 fails, datagrams stays 3.
    if (n < 0 || static_cast<size_t>(n) != parts.size()) {
      sent.complete = false;
      break;
    }
    ++sent.datagrams;
    sent.bytes += parts.size();
  }
  return sent;
}

DatagramsSent SendParityDatagrams(SOCKET s, const sockaddr_in& to, std::span<const uint8_t> block,
                                  size_t prefixLength, size_t frameLength, size_t groups,
                                  std::span<uint8_t> scratch, std::span<uint32_t> pieceChecks) {
  DatagramsSent sent;
  const auto packetizer = FramePacketizer::Create(block, prefixLength, frameLength);
  if (!packetizer || groups == 0) return sent;
  const size_t n = packetizer->Count();
  if (pieceChecks.size() < n) {
    sent.complete = false;
    return sent;
  }
  // Every WriteParityDatagram call is given the whole array, so all the checks must be in place
  // before the first group is written.
  for (size_t k = 0; k < n; ++k) pieceChecks[k] = Crc32(packetizer->Parts(k).slice);
  const uint32_t frameCheck = Crc32(block.subspan(prefixLength, frameLength));
  for (size_t g = 0; g < groups; ++g) {
    const size_t length = WriteParityDatagram(scratch, block, prefixLength, frameLength, groups, g,
                                              pieceChecks, frameCheck);
    // A length of 0 means nothing was written, and is turned into a failed send.
    const int r = length == 0 ? -1 : platform::SendDatagram(s, scratch.first(length), to);
    if (r < 0 || static_cast<size_t>(r) != length) {
      sent.complete = false;
      break;
    }
    ++sent.datagrams;
    sent.bytes += length;
  }
  return sent;
}

}  // namespace net
