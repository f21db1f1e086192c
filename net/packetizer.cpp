/*
 * Computes each datagram on demand from its index, so datagrams can be asked for in any order and
 * more than once.
 */
#include "net/packetizer.h"

#include <algorithm>

namespace net {

std::optional<FramePacketizer> FramePacketizer::Create(std::span<const uint8_t> block,
                                                       size_t prefixLength, size_t frameLength) {
  if (prefixLength != kHeaderSize && prefixLength != kHeaderSize + kNameBlockSize) {
    return std::nullopt;
  }
  // Compared by subtraction because prefixLength + frameLength could wrap; the first test keeps
  // the difference from going below zero.
  if (block.size() < prefixLength || block.size() - prefixLength < frameLength) {
    return std::nullopt;
  }
  return FramePacketizer(block.first(prefixLength), block.subspan(prefixLength, frameLength));
}

DatagramParts FramePacketizer::Parts(size_t k) const {
  if (k >= Count()) return {};
  // For a 2000-byte frame, datagram 2 starts at 1600 and takes min(800, 400) = 400 bytes.
  const size_t offset = k * kPayloadLimit;
  const size_t length = std::min(kPayloadLimit, frame_.size() - offset);
  return {prefix_, frame_.subspan(offset, length)};
}

size_t FramePacketizer::Write(size_t k, std::span<uint8_t> out) const {
  const DatagramParts parts = Parts(k);
  // An empty slice means k is out of range, as a valid datagram carries at least one frame byte.
  if (parts.slice.empty() || out.size() < parts.size()) return 0;
  auto next = std::copy(parts.prefix.begin(), parts.prefix.end(), out.begin());
  std::copy(parts.slice.begin(), parts.slice.end(), next);
  return parts.size();
}

}  // namespace net
