// A real stream for the seeds of the receive fuzz target: frames of the codec's moving test
// sequence, encoded with the real encoder as the sender does it and cut into the datagrams a
// receiver would read, header, name block and all.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace net::fuzz {

struct StreamParams {
  int32_t width = 176;
  int32_t height = 144;
  int frames = 12;
  uint16_t firstSequence = 1;
  std::string userName;  // empty: no name block
  // The library's own key spacing; a key frame is also forced every keyInterval + 5 frames.
  int32_t keyInterval = 5;
  int32_t bitrate = 150000;  // bits per second
};

struct StreamFrame {
  uint16_t sequence = 0;
  bool key = false;
  std::vector<std::vector<uint8_t>> datagrams;  // in the order the sender sends them
};

// nullopt when the encoder cannot be created or a frame does not encode.
std::optional<std::vector<StreamFrame>> EncodeTestStream(const StreamParams& params);

}  // namespace net::fuzz
