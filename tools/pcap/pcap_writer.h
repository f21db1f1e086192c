// Capture files written without a capture privilege: a classic pcap file whose packets are
// IPv4 datagrams (link type RAW), each a UDP datagram with the payload the caller chose,
// between addresses and ports it chose. The dissector's tests and its benchmark write them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tools::pcap {

struct UdpPacket {
  uint32_t srcIp = 0x7F000001;  // host order
  uint16_t srcPort = 50000;
  uint32_t dstIp = 0x7F000001;
  uint16_t dstPort = 6000;
  std::vector<uint8_t> payload;
  uint32_t gapMs = 1;  // after the packet before it
};

// Writes the packets, each gapMs after the one before. False when the file cannot be written.
bool WritePcap(const std::string& path, const std::vector<UdpPacket>& packets);

// A flood of count datagrams to 127.0.0.1:6000, each beginning a frame of its own, as a
// stranger's flood has them: a new sequence number with the marker set and 800 bytes of
// payload; three of four complete their frame, the fourth announces two datagrams and is
// abandoned by the next.
std::vector<UdpPacket> FloodOfFrames(size_t count);

}  // namespace tools::pcap
