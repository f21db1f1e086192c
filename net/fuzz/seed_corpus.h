// A seed corpus of real datagrams for the fuzz entry point: frames cut by the packetizer,
// KeepAlivePackets, and damaged datagrams, each seed in the input layout of
// datagram_fuzz.h.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace net::fuzz {

struct Seed {
  std::string name;
  std::vector<uint8_t> bytes;
};

std::vector<Seed> BuildSeedCorpus();

// Writes every seed as a file named after it into dir (created if missing). False when a
// file cannot be written.
bool WriteSeedCorpus(const std::string& dir);

}  // namespace net::fuzz
