// GStreamer's MPEG-4 visual payloader (rtpmp4vpay) holds each picture back until the next
// one arrives, to pack small pictures together into one packet: a live stream waits a whole
// frame period in it, and a receiver is handed two pictures as one frame under one
// timestamp. The bridge payloads with a subclass of it that sends each picture as soon as
// it has it, in packets of its own; everything else (fragmenting, the marker, the config)
// is rtpmp4vpay's.
#pragma once

#include <string>

namespace bridge {

// The element factory of that payloader, registered on first use; null, with why, when
// rtpmp4vpay is not installed.
const char* PromptPayloaderFactory(std::string* why);

}  // namespace bridge
