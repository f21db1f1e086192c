/*
 * Builds named fuzz inputs by running made-up frames through the real header writer and
 * packetizer, then writes them to disk. A SeedBuilder starts with the initial receiving state and
 * appends one length-prefixed record per datagram, so the order of the Add calls is the order of
 * arrival. Each seed aims at one situation, such as a lost datagram or a sequence wrap.
 */
#include "net/fuzz/seed_corpus.h"

#include <filesystem>
#include <fstream>
#include <span>

#include "net/packet_writer.h"
#include "net/packetizer.h"
#include "net/wire_format.h"

namespace net::fuzz {

namespace {

class SeedBuilder {
 public:
  // The assembled byte count stays zero, so each seed starts with an empty reassembly buffer.
  SeedBuilder(uint8_t bufferIndex, uint16_t lastSeq, uint16_t assemblingSeq) {
    bytes_ = {bufferIndex,
              static_cast<uint8_t>(lastSeq >> 8),
              static_cast<uint8_t>(lastSeq),
              static_cast<uint8_t>(assemblingSeq >> 8),
              static_cast<uint8_t>(assemblingSeq),
              0,
              0,
              0};
  }

  // The length goes in high byte first, 812 as 03 2C, and has only two bytes, so a datagram must
  // not exceed 65535 bytes.
  void Add(std::span<const uint8_t> datagram) {
    bytes_.push_back(static_cast<uint8_t>(datagram.size() >> 8));
    bytes_.push_back(static_cast<uint8_t>(datagram.size()));
    bytes_.insert(bytes_.end(), datagram.begin(), datagram.end());
  }

  // Every datagram of one frame, in order; skip names one datagram to leave out.
  void AddFrame(uint16_t sequence, bool key, size_t length, const char* name,
                size_t skip = SIZE_MAX) {
    // Sized for the longer header; without a name the payload starts 16 bytes earlier and the tail
    // of the block stays unused.
    std::vector<uint8_t> block(kHeaderSize + kNameBlockSize + length);
    const auto nameLength = WriteVideoPacketHeader(block, {sequence, 1000u * sequence, 7}, name);
    (void)CompleteVideoPacketHeader(block, key, static_cast<uint32_t>(length));
    for (size_t i = 0; i < length; ++i) {
      // The pattern shifts with the sequence, so neighbouring frames differ, and repeats only
      // after 256 bytes, as 7 and 256 share no factor.
      block[kHeaderSize + *nameLength + i] = static_cast<uint8_t>(i * 7 + sequence);
    }
    const auto packetizer = FramePacketizer::Create(block, kHeaderSize + *nameLength, length);
    std::vector<uint8_t> datagram(kLargestDatagram);
    for (size_t k = 0; k < packetizer->Count(); ++k) {
      if (k == skip) continue;
      Add(std::span(datagram).first(packetizer->Write(k, datagram)));
    }
  }

  void AddKeepAlive(uint16_t sequence, const char* name) {
    std::vector<uint8_t> datagram(kHeaderSize + kNameBlockSize);
    const auto length = WriteKeepAlivePacket(datagram, {sequence, 5, 0x01020304}, name);
    Add(std::span(datagram).first(*length));
  }

  // Moves the bytes out, so a builder yields one seed.
  std::vector<uint8_t> Take() { return std::move(bytes_); }

 private:
  std::vector<uint8_t> bytes_;
};

std::vector<uint8_t> Damaged(uint8_t byte0, uint8_t byte1, size_t size) {
  std::vector<uint8_t> d(size, 0x55);
  if (size > 0) d[0] = byte0;
  if (size > 1) d[1] = byte1;
  return d;
}

}  // namespace

std::vector<Seed> BuildSeedCorpus() {
  std::vector<Seed> seeds;
  {
    SeedBuilder b(0, 0, 0);
    b.AddFrame(1, true, 1601, "abc");
    b.AddFrame(2, false, 800, "abc");
    b.AddFrame(3, false, 1, "abc");
    seeds.push_back({"key-then-deltas", b.Take()});
  }
  {
    SeedBuilder b(0, 0, 0);
    b.AddFrame(10, true, 2400, "");
    // Frame 11 arrives without its first datagram. Two deltas follow the gap, then a key frame,
    // which may complete even when the assembler is not synchronised.
    b.AddFrame(11, false, 1600, "", 0);
    b.AddFrame(12, false, 900, "");
    b.AddFrame(13, false, 900, "");
    b.AddFrame(14, true, 900, "");
    seeds.push_back({"lost-datagram", b.Take()});
  }
  {
    // Frames 65535 and 0 cross the 16-bit wrap. Once frame 0 completes, lastSeq is 0, the same as
    // not synchronised, so frame 1 is a key frame.
    SeedBuilder b(0, 65534, 65534);
    b.AddFrame(65535, false, 100, "a name of twenty ch");
    b.AddFrame(0, false, 100, "a name of twenty ch");
    b.AddFrame(1, true, 100, "a name of twenty ch");
    seeds.push_back({"wrap", b.Take()});
  }
  {
    SeedBuilder b(0, 4, 4);
    b.AddFrame(5, false, 1000, "rx");
    b.AddKeepAlive(6, "rx");
    b.AddKeepAlive(6, "");
    seeds.push_back({"keepalive", b.Take()});
  }
  {
    // Index 1 selects the 4096-byte buffer: the first frame leaves 96 bytes free and the second
    // fills it exactly.
    SeedBuilder b(1, 1, 1);
    b.AddFrame(2, true, 4000, "");
    b.AddFrame(3, true, 4096, "");
    seeds.push_back({"small-buffer", b.Take()});
  }
  {
    SeedBuilder b(0, 0, 0);
    b.Add(Damaged(0xC0, 33, 20));
    b.Add(Damaged(0xA0, 33, 20));
    b.Add(Damaged(0x90, 33, 20));
    b.Add(Damaged(0x80, 32, 20));
    b.Add(Damaged(0x80, 35, 20));
    b.Add(Damaged(0x80, 0xA1, 12));
    b.Add(Damaged(0x8F, 0xA1, 40));
    b.Add(Damaged(0x80, 0x9F, 13));
    seeds.push_back({"damaged", b.Take()});
  }
  return seeds;
}

bool WriteSeedCorpus(const std::string& dir) {
  std::error_code error;
  // A folder that exists already is no error, so the error code is tested and not the return
  // value.
  std::filesystem::create_directories(dir, error);
  if (error) return false;
  for (const Seed& seed : BuildSeedCorpus()) {
    std::ofstream out(std::filesystem::path(dir) / seed.name, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(seed.bytes.data()),
              static_cast<std::streamsize>(seed.bytes.size()));
    if (!out) return false;
  }
  return true;
}

}  // namespace net::fuzz
