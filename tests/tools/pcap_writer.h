// Capture files written by the tests themselves, so that no capture privilege is needed: a
// classic pcap file whose packets are IPv4 datagrams (link type RAW), each a UDP datagram
// with the payload a test chose, between addresses and ports it chose.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tools::test {

struct UdpPacket {
  uint32_t srcIp = 0x7F000001;  // host order
  uint16_t srcPort = 50000;
  uint32_t dstIp = 0x7F000001;
  uint16_t dstPort = 6000;
  std::vector<uint8_t> payload;
};

// Writes the packets, one a millisecond apart. False when the file cannot be written.
bool WritePcap(const std::string& path, const std::vector<UdpPacket>& packets);

}  // namespace tools::test
