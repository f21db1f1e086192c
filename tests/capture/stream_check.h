// Reading a sender's datagrams back the way a receiver would, with every header rule of a
// frame checked on the way: one sequence number, timestamp, marker and length word for all
// datagrams of a frame, at most 800 payload bytes each, payloads adding up to the length
// word, and the name block. The frames then decode with the codec adapter, and the
// barcodes stamped into the pictures read back.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/udp_receiver.h"

namespace capture::test {

using velmora::test::Datagram;

struct ReceivedFrame {
  uint16_t sequence = 0;
  uint32_t timestamp = 0;
  bool marker = false;
  uint8_t byte0 = 0;
  uint32_t lengthWord = 0;
  std::string nameBlock;  // the 16 bytes behind the header, empty without one
  std::vector<uint8_t> payload;
  size_t datagrams = 0;
};

// Groups datagrams into frames in arrival order; a new frame starts where the sequence
// number changes. Every rule broken is added to faults (empty when all hold).
std::vector<ReceivedFrame> GroupFrames(const std::vector<Datagram>& datagrams,
                                       std::vector<std::string>& faults);

// Decodes frames in order with a decoder of width x height from the first key frame on and
// reads the barcode of each picture; a frame that does not decode or has no readable code
// gives nothing in its place.
std::vector<std::optional<uint32_t>> DecodeBarcodes(const std::vector<ReceivedFrame>& frames,
                                                    int width, int height);

}  // namespace capture::test
