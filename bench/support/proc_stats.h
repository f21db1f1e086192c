// What /proc says of a live child, and the percentiles the benchmarks print.
#pragma once

#include <sys/types.h>

#include <vector>

namespace bench {

// Resident memory in kB; -1 when the process is gone.
long RssKb(pid_t pid);

// User + system seconds of a live process, all its threads; -1 when it is gone.
double CpuSeconds(pid_t pid);

// The nearest-rank percentile (q in 0..1); NaN of nothing.
double Percentile(std::vector<double> v, double q);

}  // namespace bench
