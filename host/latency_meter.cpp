/*
 * Hooks the process's draw observer and records one picture per measured draw: when it was drawn
 * and, if a barcode was read, how old it was. The counts, figures and log are all worked out from
 * that list, with one mutex guarding it and the set of windows.
 */
#include "host/latency_meter.h"

#include "platform/vfw/barcode.h"
#include "platform/win/window.h"

namespace host {

LatencyMeter::LatencyMeter() {
  pictures_.reserve(1 << 16);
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
    // The lock is dropped while the barcode is read, so readers of the figures do not wait for it.
    std::lock_guard lock(mutex_);
    if (!WatchedLocked(hwnd, &view)) return;
  }
  // Read before taking the clock, so the figure includes the reading, as a viewer's eye would.
  const auto stamp = platform::ReadWindowBarcode(hwnd, dest, width, height);
  const uint32_t now = platform::MonotonicMilliseconds();
  // Example across the wrap: a stamp of 4294967290 read at 10 gives a latency of 16.
  Picture picture{now, std::nullopt};
  // Both clocks wrap at 2^32 ms; the difference of the two counts stays right across it. A
  // stamp from the future is no capture time of ours (another machine's clock).
  if (stamp && now - *stamp <= 0x7FFFFFFFu) picture.latency = now - *stamp;
  std::lock_guard lock(mutex_);
  pictures_.push_back(picture);
  if (view) ++intoViews_;
}

LatencyFigures LatencyMeter::Figures() const {
  std::vector<double> samples;
  {
    // Samples are copied under the lock and summarised after it is released.
    std::lock_guard lock(mutex_);
    samples.reserve(pictures_.size());
    for (const Picture& p : pictures_) {
      if (p.latency) samples.push_back(static_cast<double>(*p.latency));
    }
  }
  return SummarizeLatency(std::move(samples));
}

uint64_t LatencyMeter::FramesDrawn() const {
  std::lock_guard lock(mutex_);
  return pictures_.size();
}

uint64_t LatencyMeter::FramesWithoutBarcode() const {
  std::lock_guard lock(mutex_);
  uint64_t without = 0;
  for (const Picture& p : pictures_) without += p.latency ? 0 : 1;
  return without;
}

uint64_t LatencyMeter::FramesDrawnIntoViews() const {
  std::lock_guard lock(mutex_);
  return intoViews_;
}

bool LatencyMeter::WriteLog(std::FILE* out) const {
  std::lock_guard lock(mutex_);
  for (const Picture& p : pictures_) {
    if (p.latency) {
      std::fprintf(out, "%u %u\n", p.drawnAt, *p.latency);
    } else {
      std::fprintf(out, "%u -\n", p.drawnAt);
    }
  }
  // The stream's error flag stays set, so one check covers all the lines.
  return std::ferror(out) == 0;
}

}  // namespace host
