// Cutting one encoded frame into its datagrams. The frame lies in one block behind its
// header and name block, as the encoder wrote it; datagram k is that prefix followed by
// frame bytes 800·k up to 800·(k+1) − 1. The views returned point into the caller's block
// and live only as long as it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "net/wire_format.h"

namespace net {

// ⌈frameLength / 800⌉; none for an empty frame.
constexpr size_t DatagramCount(size_t frameLength) {
  return (frameLength + kPayloadLimit - 1) / kPayloadLimit;
}

// One datagram as two pieces, for a gather send that does not copy the slice.
struct DatagramParts {
  std::span<const uint8_t> prefix;  // header and name block
  std::span<const uint8_t> slice;   // this datagram's part of the frame
  size_t size() const { return prefix.size() + slice.size(); }
};

class FramePacketizer {
 public:
  // block holds prefixLength bytes of header and name block, then frameLength bytes of
  // frame. nullopt when the block is shorter than that, or the prefix is neither 12 nor 28.
  static std::optional<FramePacketizer> Create(std::span<const uint8_t> block, size_t prefixLength,
                                               size_t frameLength);

  size_t Count() const { return DatagramCount(frame_.size()); }

  // Parts of datagram k; both pieces empty when k is not below Count().
  DatagramParts Parts(size_t k) const;

  // Copies datagram k into out and returns its length; 0 when k is out of range or out is
  // too small, with nothing written.
  size_t Write(size_t k, std::span<uint8_t> out) const;

 private:
  FramePacketizer(std::span<const uint8_t> prefix, std::span<const uint8_t> frame)
      : prefix_(prefix), frame_(frame) {}

  std::span<const uint8_t> prefix_;
  std::span<const uint8_t> frame_;
};

}  // namespace net
