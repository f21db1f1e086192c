// Pattern driver: one frame, stamp included. Target: well under 5 ms at 704 x 576.
#include <benchmark/benchmark.h>

#include <vector>

#include "platform/vfw/pattern_driver.h"

namespace {

void BM_PatternFrame(benchmark::State& state) {
  const int width = static_cast<int>(state.range(0));
  const int height = static_cast<int>(state.range(1));
  const int bits = static_cast<int>(state.range(2));
  platform::capture::PatternDriver driver;
  // A refused format ends the run here, before a buffer is sized from it.
  if (!driver.SetFormat({width, height, bits})) {
    state.SkipWithError("format refused");
    return;
  }
  // Allocated once outside the loop, so only ReadFrame is timed, writing over the same buffer each
  // time.
  std::vector<uint8_t> frame(driver.Format().FrameBytes());
  for (auto _ : state) {
    driver.ReadFrame(frame);
    benchmark::DoNotOptimize(frame.data());
  }
}
// Width, height and bits, in the order of range(0) to range(2).
BENCHMARK(BM_PatternFrame)
    ->Args({352, 288, 24})
    ->Args({704, 576, 24})
    ->Args({704, 576, 16})
    ->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
