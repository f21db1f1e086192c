/*
 * Builds a capture in memory and writes it out packet by packet: the file header, then for each
 * packet a record header and the datagram made by IpDatagram. The pcap fields are little-endian
 * here and those of IP and UDP big-endian, hence the two families of Put functions. FloodOfFrames
 * only makes packets; its result can be handed to WritePcap.
 */
#include "tools/pcap/pcap_writer.h"

#include <cstdio>
#include <memory>

namespace tools::pcap {
namespace {

constexpr uint32_t kLinkTypeRaw = 101;

void PutLe32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void PutLe16(std::vector<uint8_t>& out, uint16_t v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}
void PutBe16(std::vector<uint8_t>& out, uint16_t v) {
  out.push_back(static_cast<uint8_t>(v >> 8));
  out.push_back(static_cast<uint8_t>(v));
}
void PutBe32(std::vector<uint8_t>& out, uint32_t v) {
  PutBe16(out, static_cast<uint16_t>(v >> 16));
  PutBe16(out, static_cast<uint16_t>(v));
}

// The IPv4 header checksum: the ones' complement of the ones' complement sum of its words.
uint16_t HeaderChecksum(const uint8_t* header, size_t length) {
  // Carries above 16 bits are added back in until none is left: 0x2ABCD becomes 0xABCF.
  uint32_t sum = 0;
  for (size_t i = 0; i + 1 < length; i += 2) sum += (header[i] << 8) | header[i + 1];
  while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
  return static_cast<uint16_t>(~sum);
}

std::vector<uint8_t> IpDatagram(const UdpPacket& p) {
  // The IP and UDP length fields have 16 bits, so the largest payload they can describe is 65507
  // bytes, 65535 less 28 of headers.
  const size_t udpLength = 8 + p.payload.size();
  std::vector<uint8_t> out;
  out.push_back(0x45);  // version 4, 5 words of header
  out.push_back(0);
  PutBe16(out, static_cast<uint16_t>(20 + udpLength));
  PutBe16(out, 0);       // identification
  PutBe16(out, 0x4000);  // do not fragment
  out.push_back(64);     // time to live
  out.push_back(17);     // UDP
  PutBe16(out, 0);       // checksum, below
  PutBe32(out, p.srcIp);
  PutBe32(out, p.dstIp);
  // Must follow the addresses, which it covers, and be taken while its own two bytes are still
  // zero.
  const uint16_t checksum = HeaderChecksum(out.data(), 20);
  out[10] = static_cast<uint8_t>(checksum >> 8);
  out[11] = static_cast<uint8_t>(checksum);
  PutBe16(out, p.srcPort);
  PutBe16(out, p.dstPort);
  PutBe16(out, static_cast<uint16_t>(udpLength));
  PutBe16(out, 0);  // no UDP checksum
  out.insert(out.end(), p.payload.begin(), p.payload.end());
  return out;
}

}  // namespace

bool WritePcap(const std::string& path, const std::vector<UdpPacket>& packets) {
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "wb"),
                                                       &std::fclose);
  if (!file) return false;
  std::vector<uint8_t> out;
  PutLe32(out, 0xA1B2C3D4);  // microsecond timestamps, written little-endian
  PutLe16(out, 2);
  PutLe16(out, 4);
  PutLe32(out, 0);  // time zone
  PutLe32(out, 0);  // accuracy
  PutLe32(out, 65535);
  PutLe32(out, kLinkTypeRaw);
  uint64_t micros = 0;
  for (const UdpPacket& p : packets) {
    // Widened to 64 bits before multiplying. A first gap of 1500 ms gives second 1700000001 and
    // 500000 microseconds.
    micros += uint64_t{1000} * p.gapMs;
    const std::vector<uint8_t> ip = IpDatagram(p);
    PutLe32(out, static_cast<uint32_t>(1700000000 + micros / 1000000));
    PutLe32(out, static_cast<uint32_t>(micros % 1000000));
    // Captured length, then original length: equal, as nothing is cut.
    PutLe32(out, static_cast<uint32_t>(ip.size()));
    PutLe32(out, static_cast<uint32_t>(ip.size()));
    out.insert(out.end(), ip.begin(), ip.end());
    if (std::fwrite(out.data(), 1, out.size(), file.get()) != out.size()) return false;
    out.clear();
  }
  // Writes the file header when there were no packets; otherwise the buffer is empty by now.
  if (std::fwrite(out.data(), 1, out.size(), file.get()) != out.size()) return false;
  // Flushed here because a write error surfacing in the closing deleter would go unseen.
  return std::fflush(file.get()) == 0;
}

std::vector<UdpPacket> FloodOfFrames(size_t count) {
  std::vector<UdpPacket> packets(count);
  for (size_t i = 0; i < count; ++i) {
    // Wraps after 65535: i = 65535 gives sequence 0.
    const uint16_t sequence = static_cast<uint16_t>(i + 1);
    const uint32_t length = i % 4 == 3 ? 1600 : 800;
    std::vector<uint8_t>& d = packets[i].payload;
    d = {0x80, 0xA1};  // version 2; marker, payload type 33
    PutBe16(d, sequence);
    PutBe32(d, static_cast<uint32_t>(i) * 800u);  // timestamp
    PutBe32(d, length);
    // Keeps the 12 header bytes and fills only the 800 new ones.
    d.resize(12 + 800, static_cast<uint8_t>(i));
  }
  return packets;
}

}  // namespace tools::pcap
