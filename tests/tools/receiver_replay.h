// What the product's receiver makes of every datagram of a capture: validation
// (net::ValidateDatagram) and reassembly (net::FrameAssembler), with one receiving state per
// destination address and port, as a receiving socket has it, each starting as a receiver
// starts: not synchronised, nothing assembled. A frame is what the assembler holds in its
// buffer from a datagram of another sequence number (or from the buffer's front again,
// after the ceiling) up to the next such start; how it ended is what the assembler did.
// The dissector is Lua and shares no code with the receiver, so this is what it is held to.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tools/pcap/pcap_writer.h"

namespace tools::test {

using pcap::UdpPacket;

// How a frame ended, and the receiver's reason for the frames it drops, in the dissector's
// words (velmora.frame.end, velmora.drop).
inline constexpr const char* kFrameComplete = "complete";
inline constexpr const char* kFrameDiscarded = "discarded after a lost frame";
inline constexpr const char* kFrameAbandoned = "abandoned incomplete";
inline constexpr const char* kFrameGivenUp = "given up at the reassembly ceiling";
inline constexpr const char* kFrameInProgress = "in progress";

struct ReceivedDatagram {
  bool read = true;             // false: an empty datagram, which a receiver reads as nothing
  std::string drop;             // why the receiver drops the datagram or the frame it went into
  std::string outcome;          // the assembler's outcome; empty when validation dropped it
  std::optional<size_t> frame;  // the frame it went into (an index into frames)
  uint32_t index = 0;           // its place in that frame, from 1
  uint32_t offset = 0;          // where its payload went in the frame
  std::optional<uint16_t> abandons;  // the frame whose bytes it made the receiver give up
  bool completes = false;            // the frame was whole with it (complete or discarded)
  std::vector<uint8_t> frameBytes;   // then, the frame as the assembler holds it
};

struct ReceivedFrame {
  uint16_t sequence = 0;
  uint32_t first = 0;  // packet number (from 1) of its first datagram
  std::string end;     // one of the kFrame... words
};

struct Replay {
  std::vector<ReceivedDatagram> datagrams;  // one per packet
  std::vector<ReceivedFrame> frames;
};

Replay ReplayThroughReceiver(const std::vector<UdpPacket>& packets);

}  // namespace tools::test
