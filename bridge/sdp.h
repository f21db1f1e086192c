// The session description of an MPEG-4 visual RTP stream (RFC 6416, MP4V-ES): written for
// the stream the bridge sends, read for a stream it takes in.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace bridge {

struct SdpVideo {
  std::string address;  // where the stream goes (c=)
  int ttl = 1;          // a group's scope, written behind a group address
  uint16_t port = 0;    // m=video
  int payloadType = 96;
  uint8_t profileLevel = 1;           // profile-level-id
  std::basic_string<uint8_t> config;  // the stream headers, config=
};

std::string WriteSdp(const SdpVideo& video);

struct SdpRead {
  std::optional<SdpVideo> video;
  std::string error;  // why there is none, as a user reads it
};

// Takes the first video stream of the description. Refused: no video stream, another
// codec than MP4V-ES, a clock rate other than 90000, no config=, one that is no hex or one
// that holds no MPEG-4 stream headers.
SdpRead ReadSdp(std::string_view text);

}  // namespace bridge
