// The command line of udp-impair: where to listen and forward, and what to do to the
// datagrams on the way. Probabilities are in [0, 1]; every option but the two addresses may
// be left out, and then nothing of that kind happens.
#pragma once

#include <netinet/in.h>

#include <cstdint>
#include <optional>
#include <string>

namespace faults {

struct Impairments {
  double loss = 0;        // probability that a datagram is lost, or the share lost in bursts
  uint32_t burst = 1;     // datagrams lost together once a loss begins
  double dup = 0;         // probability that a datagram goes out twice
  double reorder = 0;     // probability that a datagram is held back...
  uint32_t depth = 3;     // ...until this many later datagrams have gone past it
  double truncate = 0;    // probability that a datagram is cut short
  double flip = 0;        // probability that one bit of a datagram is inverted
  uint32_t delayMs = 0;   // every datagram waits this long...
  uint32_t jitterMs = 0;  // ...give or take up to this much
};

struct Options {
  sockaddr_in listen{};
  sockaddr_in to{};
  Impairments impair;
  uint64_t seed = 1;
  double seconds = 0;      // 0: until SIGINT or SIGTERM
  std::string eventsPath;  // one line per impairment, when set
};

struct ParseResult {
  std::optional<Options> options;
  std::string error;  // what was wrong, when options is empty and help was not asked
  bool help = false;
};

ParseResult ParseOptions(int argc, char** argv);

const char* Usage();

}  // namespace faults
