// A seed corpus for the fuzz entry point, in the input layout of fuzz_input.h: frames cut
// by the packetizer, KeepAlivePackets, damaged datagrams, and bursts laid out from header
// patterns that reach the size limits (datagrams of 300000 and 300001 bytes, the
// reassembly ceiling, a payload that no longer fits).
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
bool WriteSeeds(const std::vector<Seed>& seeds, const std::string& dir);

// WriteSeeds of BuildSeedCorpus().
bool WriteSeedCorpus(const std::string& dir);

}  // namespace net::fuzz
