// Peers that keep to the datagram format's rules and to nothing else, written from the
// format's description alone, not from this system's code: a receiver with its own
// validation and reassembly, and a sender's cutting of a frame. Tests put them beside our
// sender and receiver to show that a peer of the original system sees no difference.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace velmora::test {

using SeedBytes = std::vector<uint8_t>;

class SeedReceiver {
 public:
  SeedReceiver();

  // Validates and assembles one datagram; a complete frame is appended to frames().
  void Take(std::span<const uint8_t> datagram);

  const std::vector<SeedBytes>& frames() const { return frames_; }
  size_t dropped() const { return dropped_; }  // by validation
  int32_t lastSeq() const { return lastSeq_; }
  int32_t assemblingSeq() const { return assemblingSeq_; }
  uint32_t bytesAssembled() const { return bytes_; }

 private:
  std::vector<uint8_t> buf_;
  uint32_t bytes_ = 0;
  int32_t lastSeq_ = 0;
  int32_t assemblingSeq_ = 0;
  std::vector<SeedBytes> frames_;
  size_t dropped_ = 0;
};

// The datagrams a sender of the format sends for one encoded frame: the header (name block
// when name is not empty) and 800 bytes of the frame at most in each, in order.
std::vector<SeedBytes> SeedDatagrams(std::span<const uint8_t> frame, uint16_t sequence,
                                     uint32_t timestamp, bool key, const std::string& name);

}  // namespace velmora::test
