// Glass-to-glass latencies of a run in bounded memory, however long it runs: a count per
// whole millisecond up to kExactMs, and above that only how many and the largest. The
// median and 95th percentile (nearest rank) and the largest come out exactly as from every
// sample sorted, as long as the percentile lies below kExactMs; one above it is given as
// the largest latency, an upper bound.
//
// Not thread-safe: its owner locks.
#pragma once

#include <cstdint>
#include <vector>

#include "host/summary.h"

namespace host {

class LatencyHistogram {
 public:
  // Ten seconds: a picture later than that is a fault to see, not a figure to refine.
  static constexpr uint32_t kExactMs = 10000;

  LatencyHistogram();

  void Add(uint32_t milliseconds);
  uint64_t count() const { return count_; }
  LatencyFigures Figures() const;

 private:
  // The value of the rank-th smallest sample (1-based).
  uint32_t Ranked(uint64_t rank) const;

  std::vector<uint64_t> counts_;  // kExactMs, one per millisecond
  uint64_t count_ = 0;
  uint64_t above_ = 0;  // samples of kExactMs or more
  uint32_t max_ = 0;
};

}  // namespace host
