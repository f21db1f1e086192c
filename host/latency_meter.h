// Glass-to-glass latency, read from the pictures as they are drawn: for each video draw
// into a watched window, the time of drawing minus the capture time that the pattern
// driver's barcode carries, read from the window's surface at the scale it was drawn.
// Pictures without a readable barcode (a file camera, another sender) are counted apart and
// do not enter the figures. Memory stays the same however long it runs: the figures come
// from a histogram, and the per-picture log goes to its file as each picture is drawn.
//
// Draws arrive on whatever thread draws (the receiver's window thread); the figures may be
// read from any thread.
#pragma once

#include <cstdint>
#include <cstdio>
#include <mutex>
#include <set>

#include "host/latency_histogram.h"
#include "host/summary.h"
#include "platform/vfw/drawdib.h"
#include "platform/win/types.h"

namespace host {

class LatencyMeter {
 public:
  // Installs itself as the process's draw observer; the destructor puts the previous back.
  LatencyMeter();
  ~LatencyMeter();
  LatencyMeter(const LatencyMeter&) = delete;
  LatencyMeter& operator=(const LatencyMeter&) = delete;

  // Measures draws into hwnd (the receiving control's window).
  void Watch(HWND hwnd);
  void Unwatch(HWND hwnd);
  // Also measures draws into every window without a parent but page: the full-screen view
  // of a receiver on page, which comes and goes inside ShowFullScreen, measured from its
  // first picture on. Such draws are counted apart as well (FramesDrawnIntoViews).
  void WatchViewsBeside(HWND page);

  // The latencies in milliseconds of the pictures with a barcode.
  LatencyFigures Figures() const;
  // Pictures drawn into watched windows, with or without a barcode.
  uint64_t FramesDrawn() const;
  uint64_t FramesWithoutBarcode() const;
  // Of FramesDrawn, those drawn into a full-screen view.
  uint64_t FramesDrawnIntoViews() const;

  // From now on, one line per picture drawn goes to out as it is drawn, in order: the time
  // it was drawn (CLOCK_MONOTONIC milliseconds modulo 2^32, the barcode's clock) and its
  // latency in milliseconds, or "-" without a barcode. out stays the caller's; it must
  // outlive the meter or be taken back with LogTo(nullptr) first.
  void LogTo(std::FILE* out);
  // Whether every line so far reached the log (none is asked: true).
  bool LogWritten() const;

 private:
  void OnDraw(HWND hwnd, const RECT& dest, int width, int height);
  // Whether a draw into hwnd is measured, and whether hwnd is a view; with mutex_ held.
  bool WatchedLocked(HWND hwnd, bool* view) const;

  mutable std::mutex mutex_;
  std::set<HWND> watched_;
  HWND viewsBeside_ = nullptr;
  LatencyHistogram latencies_;
  uint64_t drawn_ = 0;
  uint64_t withoutBarcode_ = 0;
  uint64_t intoViews_ = 0;
  std::FILE* log_ = nullptr;
  bool logFailed_ = false;
  platform::DrawObserver previous_;
};

}  // namespace host
