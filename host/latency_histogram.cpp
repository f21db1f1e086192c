/*
 * Counts each latency in a one-millisecond bucket or as one above them, then finds percentiles by
 * walking the buckets until enough samples are passed.
 */
#include "host/latency_histogram.h"

#include <algorithm>
#include <cmath>

namespace host {
namespace {

// count must be at least 1, as Figures ensures; 95 percent of 10 samples is 9.5, so rank 10.
uint64_t NearestRank(double percent, uint64_t count) {
  const auto rank = static_cast<uint64_t>(std::ceil(percent / 100.0 * static_cast<double>(count)));
  return std::clamp<uint64_t>(rank, 1, count);
}

}  // namespace

LatencyHistogram::LatencyHistogram() : counts_(kExactMs, 0) {}

void LatencyHistogram::Add(uint32_t milliseconds) {
  ++count_;
  max_ = std::max(max_, milliseconds);
  if (milliseconds < kExactMs) {
    ++counts_[milliseconds];
  } else {
    ++above_;
  }
}

uint32_t LatencyHistogram::Ranked(uint64_t rank) const {
  uint64_t seen = 0;
  for (uint32_t ms = 0; ms < kExactMs; ++ms) {
    seen += counts_[ms];
    if (seen >= rank) return ms;
  }
  // The rank lies among the samples of kExactMs or more.
  return max_;
}

LatencyFigures LatencyHistogram::Figures() const {
  LatencyFigures f;
  f.count = count_;
  if (count_ == 0) return f;
  f.p50 = Ranked(NearestRank(50, count_));
  f.p95 = Ranked(NearestRank(95, count_));
  f.max = max_;
  return f;
}

}  // namespace host
