#include "host/latency_meter.h"

#include <optional>

#include "platform/vfw/barcode.h"
#include "platform/win/window.h"

namespace host {

LatencyMeter::LatencyMeter() {
  previous_ = platform::SetDrawObserver(
      [this](HWND hwnd, const RECT& dest, int w, int h) { OnDraw(hwnd, dest, w, h); });
}

// The hook holds this object's address, so it must be replaced before the members go.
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

void LatencyMeter::WatchViewsBeside(HWND page) {
  std::lock_guard lock(mutex_);
  viewsBeside_ = page;
}

bool LatencyMeter::WatchedLocked(HWND hwnd, bool* view) const {
  *view = false;
  // A window watched by name is not counted as a view, even if it has no parent.
  if (watched_.count(hwnd) != 0) return true;
  if (viewsBeside_ == nullptr || hwnd == viewsBeside_ || GetParent(hwnd) != nullptr) return false;
  *view = true;
  return true;
}

void LatencyMeter::OnDraw(HWND hwnd, const RECT& dest, int width, int height) {
  bool view = false;
  {
    std::lock_guard lock(mutex_);
    if (!WatchedLocked(hwnd, &view)) return;
  }
  // Read before taking the clock, so the figure includes the reading, as a viewer's eye would.
  const auto stamp = platform::ReadWindowBarcode(hwnd, dest, width, height);
  const uint32_t now = platform::MonotonicMilliseconds();
  std::optional<uint32_t> latency;
  // Both clocks wrap at 2^32 ms; the difference of the two counts stays right across it. A
  // stamp from the future is no capture time of ours (another machine's clock).
  if (stamp && now - *stamp <= 0x7FFFFFFFu) latency = now - *stamp;
  std::lock_guard lock(mutex_);
  ++drawn_;
  if (latency) {
    latencies_.Add(*latency);
  } else {
    ++withoutBarcode_;
  }
  if (view) ++intoViews_;
  if (log_ != nullptr && !logFailed_) {
    // A line at a time, so that whoever reads the file sees each picture as it is drawn.
    const int written =
        latency ? std::fprintf(log_, "%u %u\n", now, *latency) : std::fprintf(log_, "%u -\n", now);
    if (written < 0 || std::fflush(log_) != 0) logFailed_ = true;
  }
}

LatencyFigures LatencyMeter::Figures() const {
  std::lock_guard lock(mutex_);
  return latencies_.Figures();
}

uint64_t LatencyMeter::FramesDrawn() const {
  std::lock_guard lock(mutex_);
  return drawn_;
}

uint64_t LatencyMeter::FramesWithoutBarcode() const {
  std::lock_guard lock(mutex_);
  return withoutBarcode_;
}

uint64_t LatencyMeter::FramesDrawnIntoViews() const {
  std::lock_guard lock(mutex_);
  return intoViews_;
}

void LatencyMeter::LogTo(std::FILE* out) {
  std::lock_guard lock(mutex_);
  log_ = out;
}

bool LatencyMeter::LogWritten() const {
  std::lock_guard lock(mutex_);
  return !logFailed_;
}

}  // namespace host
