// The pieces of the commands' reports: the JSON summary printed once at the end, alone on
// standard output, and the figures that go into it and into the progress lines.
#pragma once

#include <cstdint>

#include <nlohmann/json.hpp>

namespace host {

// Keys in the order they are put in.
using Json = nlohmann::ordered_json;

// The summary as one line on standard output.
void PrintSummary(const Json& summary);

// Kilobits per second of bytes over seconds; 0 for no time.
double Kbps(uint64_t bytes, double seconds);

// Latencies in milliseconds: how many, the 50th and 95th percentiles (nearest rank) and
// the largest (LatencyHistogram keeps them).
struct LatencyFigures {
  uint64_t count = 0;
  double p50 = 0;
  double p95 = 0;
  double max = 0;
};
// {"count", "p50", "p95", "max"}; the three figures are null when there is no sample.
Json LatencyJson(const LatencyFigures& figures);

}  // namespace host
