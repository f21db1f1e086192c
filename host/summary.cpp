#include "host/summary.h"

#include <cmath>
#include <cstdio>

namespace host {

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
