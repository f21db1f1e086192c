// Video streams made by the test itself, cut into datagrams as a sender cuts them: the
// moving test sequence, each picture stamped with a barcode, encoded with the codec
// adapter; so the receiving side can be fed exactly known frames without a camera.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "tests/net/loopback_socket.h"

namespace net::test {

struct StreamFrame {
  uint16_t sequence = 0;
  bool key = false;
  uint32_t stamp = 0;  // the barcode in the picture
  std::vector<Datagram> datagrams;
};

struct StreamOptions {
  int width = 352;
  int height = 288;
  int frames = 10;
  uint16_t firstSequence = 100;
  uint32_t firstStamp = 5000;  // frame i carries firstStamp + i
  int keyInterval = 10;        // a key frame is forced every keyInterval + 5 frames
  std::string_view name = {};  // the name block; empty: none
};

// Frame 0 is a key frame. Empty when the encoder cannot be made.
std::vector<StreamFrame> EncodeStream(const StreamOptions& options);

// The datagrams of one encoded frame, headers written as the sender writes them.
std::vector<Datagram> Packetize(std::span<const uint8_t> frame, uint16_t sequence,
                                uint32_t timestamp, bool key, std::string_view name);

// A datagram with a valid header and payload bytes of its own choosing.
Datagram MakeDatagram(uint16_t sequence, bool marker, uint32_t lengthWord,
                      std::span<const uint8_t> payload);

}  // namespace net::test
