#include "tests/fuzz/seed_corpus.h"

#include <filesystem>
#include <fstream>
#include <span>

#include "net/packet_writer.h"
#include "net/packetizer.h"
#include "net/wire_format.h"
#include "tests/fuzz/fuzz_input.h"

namespace net::fuzz {

namespace {

using Bytes = std::vector<uint8_t>;

// Every datagram of one frame as the sender cuts it, in order; skip names one to leave out.
void AddFrame(InputWriter& w, uint16_t sequence, bool key, size_t length, const char* name,
              size_t skip = SIZE_MAX) {
  Bytes block(kHeaderSize + kNameBlockSize + length);
  const auto nameLength = WriteVideoPacketHeader(block, {sequence, 1000u * sequence, 7}, name);
  (void)CompleteVideoPacketHeader(block, key, static_cast<uint32_t>(length));
  for (size_t i = 0; i < length; ++i) {
    block[kHeaderSize + *nameLength + i] = static_cast<uint8_t>(i * 7 + sequence);
  }
  const auto packetizer = FramePacketizer::Create(block, kHeaderSize + *nameLength, length);
  Bytes datagram(kLargestDatagram);
  for (size_t k = 0; k < packetizer->Count(); ++k) {
    if (k == skip) continue;
    w.Datagram(std::span(datagram).first(packetizer->Write(k, datagram)));
  }
}

void AddKeepAlive(InputWriter& w, uint16_t sequence, const char* name) {
  Bytes datagram(kHeaderSize + kNameBlockSize);
  const auto length = WriteKeepAlivePacket(datagram, {sequence, 5, 0x01020304}, name);
  w.Datagram(std::span(datagram).first(*length));
}

// A 12-byte header, or 28 with a name block, for datagrams laid out from a pattern.
Bytes Header(uint16_t sequence, bool key, uint32_t lengthWord, bool withName = false) {
  Bytes h(kHeaderSize + (withName ? kNameBlockSize : 0));
  const auto name = WriteVideoPacketHeader(h, {sequence, 8000, 7}, withName ? "pattern" : "");
  (void)name;
  (void)CompleteVideoPacketHeader(h, key, lengthWord);
  return h;
}

Bytes Damaged(uint8_t byte0, uint8_t byte1, size_t size) {
  Bytes d(size, 0x55);
  if (size > 0) d[0] = byte0;
  if (size > 1) d[1] = byte1;
  return d;
}

constexpr size_t kFull = kHeaderSize + kPayloadLimit;  // a datagram of 800 payload bytes
constexpr size_t kDatagramsBelowCeiling = 373;         // 298400 bytes in 800-byte payloads

}  // namespace

std::vector<Seed> BuildSeedCorpus() {
  std::vector<Seed> seeds;
  {
    InputWriter w(0, 0, 0);
    AddFrame(w, 1, true, 1601, "abc");
    AddFrame(w, 2, false, 800, "abc");
    AddFrame(w, 3, false, 1, "abc");
    seeds.push_back({"key-then-deltas", w.Take()});
  }
  {
    InputWriter w(0, 0, 0);
    AddFrame(w, 10, true, 2400, "");
    AddFrame(w, 11, false, 1600, "", 0);
    AddFrame(w, 12, false, 900, "");
    AddFrame(w, 13, false, 900, "");
    AddFrame(w, 14, true, 900, "");
    seeds.push_back({"lost-datagram", w.Take()});
  }
  {
    InputWriter w(0, 65534, 65534);
    AddFrame(w, 65535, false, 100, "a name of twenty ch");
    AddFrame(w, 0, false, 100, "a name of twenty ch");
    AddFrame(w, 1, true, 100, "a name of twenty ch");
    seeds.push_back({"wrap", w.Take()});
  }
  {
    InputWriter w(0, 4, 4);
    AddFrame(w, 5, false, 1000, "rx");
    AddKeepAlive(w, 6, "rx");
    AddKeepAlive(w, 6, "");
    seeds.push_back({"keepalive", w.Take()});
  }
  {
    // A frame that fills the small buffer exactly, then one byte more than it holds.
    InputWriter w(1, 1, 1);
    AddFrame(w, 2, true, 4000, "");
    AddFrame(w, 3, true, 4096, "");
    AddFrame(w, 4, true, 4097, "");
    seeds.push_back({"small-buffer", w.Take()});
  }
  {
    InputWriter w(0, 0, 0);
    w.Datagram(Damaged(0xC0, 33, 20));
    w.Datagram(Damaged(0xA0, 33, 20));
    w.Datagram(Damaged(0x90, 33, 20));
    w.Datagram(Damaged(0x80, 32, 20));
    w.Datagram(Damaged(0x80, 35, 20));
    w.Datagram(Damaged(0x80, 0xA1, 12));
    w.Datagram(Damaged(0x8F, 0xA1, 40));
    w.Datagram(Damaged(0x80, 0x9F, 13));
    w.Datagram(Damaged(0x80, 0xA2, 1));
    seeds.push_back({"damaged", w.Take()});
  }
  {
    // The largest frame that completes in 800-byte payloads, then one that never does:
    // its 374th datagram finds the count at the ceiling.
    InputWriter w(0, 0, 0);
    w.Pattern(Header(20, true, kDatagramsBelowCeiling * kPayloadLimit), kFull,
              kDatagramsBelowCeiling);
    w.Pattern(Header(21, true, kBufferSize), kFull, kDatagramsBelowCeiling + 2);
    seeds.push_back({"ceiling", w.Take()});
  }
  {
    // Datagrams of the buffer's size and one byte more; one that fills the buffer past
    // the ceiling in one go, then one that no longer fits behind an almost full buffer.
    InputWriter w(0, 0, 0);
    w.Pattern(Header(30, true, 0), kBufferSize + 1);
    w.Pattern(Header(30, true, kBufferSize - kHeaderSize), kBufferSize);
    w.Pattern(Header(31, true, 0, true), kBufferSize);
    w.Pattern(Header(31, true, 0), kFull);
    w.Pattern(Header(32, true, 0), kHeaderSize + 297000);
    w.Pattern(Header(32, true, 0), kHeaderSize + 5000);
    seeds.push_back({"huge-datagrams", w.Take()});
  }
  {
    // Bursts that name their own sequence number and length word: a key frame, then
    // deltas that follow each other; one frame left out makes the next one a gap.
    InputWriter w(0, 0, 40);
    const Bytes head = Header(41, true, 0, true);
    w.Pattern(head, kHeaderSize + kNameBlockSize + kPayloadLimit, 3, kFitLength);
    Bytes delta = Header(0, false, 0, true);
    for (int i = 0; i < 4; ++i) {
      w.Pattern(delta, kHeaderSize + kNameBlockSize + 300, 2, kNextSequence | kFitLength);
    }
    w.Pattern(delta, kHeaderSize + kNameBlockSize + 1, 1, kNextSequence);
    w.Pattern(delta, kHeaderSize + kNameBlockSize + 70, 5, kNextSequence | kFitLength);
    seeds.push_back({"bursts", w.Take()});
  }
  {
    // A count handed over at the ceiling, and one past every buffer.
    InputWriter w(0, 7, 7, kReassemblyCeiling);
    w.Pattern(Header(7, false, 0), kFull, 2);
    seeds.push_back({"count-at-ceiling", w.Take()});
    InputWriter v(2, 7, 7, 0xFFFFFF);
    v.Pattern(Header(7, false, 0), kFull, 2);
    v.Pattern(Header(8, false, 100), kHeaderSize + 100);
    seeds.push_back({"count-past-buffer", v.Take()});
  }
  return seeds;
}

bool WriteSeeds(const std::vector<Seed>& seeds, const std::string& dir) {
  std::error_code error;
  std::filesystem::create_directories(dir, error);
  if (error) return false;
  for (const Seed& seed : seeds) {
    std::ofstream out(std::filesystem::path(dir) / seed.name, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(seed.bytes.data()),
              static_cast<std::streamsize>(seed.bytes.size()));
    if (!out) return false;
  }
  return true;
}

bool WriteSeedCorpus(const std::string& dir) {
  return WriteSeeds(BuildSeedCorpus(), dir);
}

}  // namespace net::fuzz
