/*
 * Turns counts and latency samples into the figures of a report and prints the finished JSON.
 */
#include "host/summary.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace host {
namespace {

// Of 10 samples, 50 percent gives rank 5, the fifth smallest, and 95 percent gives 9.5, rounded up
// to rank 10, the largest. sorted must not be empty, or the clamp would have its upper bound below
// its lower.
double NearestRank(const std::vector<double>& sorted, double percent) {
  const size_t rank =
      static_cast<size_t>(std::ceil(percent / 100.0 * static_cast<double>(sorted.size())));
  return sorted[std::clamp<size_t>(rank, 1, sorted.size()) - 1];
}

}  // namespace

void PrintSummary(const Json& summary) {
  // Text that is not UTF-8 (a file name) comes out with replacement characters, not an
  // exception.
  const std::string line = summary.dump(-1, ' ', false, Json::error_handler_t::replace);
  std::fprintf(stdout, "%s\n", line.c_str());
  std::fflush(stdout);
}

double Kbps(uint64_t bytes, double seconds) {
  return seconds > 0 ? static_cast<double>(bytes) * 8.0 / 1000.0 / seconds : 0.0;
}

LatencyFigures SummarizeLatency(std::vector<double> samples) {
  LatencyFigures f;
  f.count = samples.size();
  if (samples.empty()) return f;
  std::sort(samples.begin(), samples.end());
  f.p50 = NearestRank(samples, 50);
  f.p95 = NearestRank(samples, 95);
  f.max = samples.back();
  return f;
}

Json LatencyJson(const LatencyFigures& figures) {
  Json j;
  j["count"] = figures.count;
  // Null tells "nothing measured" apart from a latency of 0 ms.
  if (figures.count == 0) {
    j["p50"] = nullptr;
    j["p95"] = nullptr;
    j["max"] = nullptr;
  } else {
    j["p50"] = figures.p50;
    j["p95"] = figures.p95;
    j["max"] = figures.max;
  }
  return j;
}

}  // namespace host
