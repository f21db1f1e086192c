// Glass-to-glass latency, read from the pictures as they are drawn: for each video draw
// into a watched window, the time of drawing minus the capture time that the pattern
// driver's barcode carries, read from the window's surface at the scale it was drawn.
// Pictures without a readable barcode (a file camera, another sender) are counted apart and
// do not enter the figures.
//
// Draws arrive on whatever thread draws (the receiver's window thread); the figures may be
// read from any thread.
#pragma once

#include <cstdint>
#include <mutex>
#include <set>
#include <vector>

#include "platform/vfw/drawdib.h"
#include "platform/win/types.h"

namespace host {

struct LatencySummary {
  uint64_t count = 0;  // pictures measured
  double p50 = 0;      // milliseconds
  double p95 = 0;
  double max = 0;
  uint64_t withoutBarcode = 0;
};

class LatencyMeter {
 public:
  // Installs itself as the process's draw observer; the destructor puts the previous back.
  LatencyMeter();
  ~LatencyMeter();
  LatencyMeter(const LatencyMeter&) = delete;
  LatencyMeter& operator=(const LatencyMeter&) = delete;

  // Measures draws into hwnd (several windows may be watched: the control's and a
  // full-screen view).
  void Watch(HWND hwnd);
  void Unwatch(HWND hwnd);

  LatencySummary Summary() const;
  // Pictures drawn into watched windows, with or without a barcode.
  uint64_t FramesDrawn() const;

  // The nearest-rank percentile q (0..1) of samples; 0 for none.
  static double Percentile(std::vector<double> samples, double q);

 private:
  void OnDraw(HWND hwnd, const RECT& dest, int width, int height);

  mutable std::mutex mutex_;
  std::set<HWND> watched_;
  std::vector<double> samples_;  // reserved up front, so a draw rarely allocates
  uint64_t withoutBarcode_ = 0;
  platform::DrawObserver previous_;
};

}  // namespace host
