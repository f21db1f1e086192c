#include "host/latency_meter.h"

#include <algorithm>
#include <cmath>

#include "platform/vfw/barcode.h"

namespace host {

LatencyMeter::LatencyMeter() {
  samples_.reserve(1 << 16);
  previous_ = platform::SetDrawObserver(
      [this](HWND hwnd, const RECT& dest, int w, int h) { OnDraw(hwnd, dest, w, h); });
}

LatencyMeter::~LatencyMeter() {
  platform::SetDrawObserver(std::move(previous_));
}

void LatencyMeter::Watch(HWND hwnd) {
  std::lock_guard lock(mutex_);
  watched_.insert(hwnd);
}

void LatencyMeter::Unwatch(HWND hwnd) {
  std::lock_guard lock(mutex_);
  watched_.erase(hwnd);
}

void LatencyMeter::OnDraw(HWND hwnd, const RECT& dest, int width, int height) {
  {
    std::lock_guard lock(mutex_);
    if (watched_.count(hwnd) == 0) return;
  }
  // Read before taking the clock, so the figure includes the reading, as a viewer's eye would.
  const auto stamp = platform::ReadWindowBarcode(hwnd, dest, width, height);
  const uint32_t now = platform::MonotonicMilliseconds();
  std::lock_guard lock(mutex_);
  if (!stamp) {
    ++withoutBarcode_;
    return;
  }
  // Both clocks wrap at 2^32 ms; the difference of the two counts stays right across it.
  const uint32_t elapsed = now - *stamp;
  // A stamp from the future is no capture time of ours (another machine's clock).
  if (elapsed > 0x7FFFFFFFu) {
    ++withoutBarcode_;
    return;
  }
  samples_.push_back(static_cast<double>(elapsed));
}

double LatencyMeter::Percentile(std::vector<double> samples, double q) {
  if (samples.empty()) return 0;
  std::sort(samples.begin(), samples.end());
  const double rank = std::ceil(q * static_cast<double>(samples.size()));
  const size_t index = rank < 1 ? 0 : static_cast<size_t>(rank) - 1;
  return samples[std::min(index, samples.size() - 1)];
}

LatencySummary LatencyMeter::Summary() const {
  std::vector<double> samples;
  LatencySummary s;
  {
    std::lock_guard lock(mutex_);
    samples = samples_;
    s.withoutBarcode = withoutBarcode_;
  }
  s.count = samples.size();
  s.p50 = Percentile(samples, 0.50);
  s.p95 = Percentile(samples, 0.95);
  s.max = samples.empty() ? 0 : *std::max_element(samples.begin(), samples.end());
  return s;
}

uint64_t LatencyMeter::FramesDrawn() const {
  std::lock_guard lock(mutex_);
  return samples_.size() + withoutBarcode_;
}

}  // namespace host
