// Ticks, sleeping and the virtual screen size.
#include <time.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/win/window.h"

namespace {

std::atomic<platform::TickSource> g_tickSource{nullptr};
std::atomic<platform::SleepSource> g_sleepSource{nullptr};
std::atomic<int> g_screenWidth{1280};
std::atomic<int> g_screenHeight{720};

DWORD MonotonicTicks() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  const uint64_t ms =
      static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
  return static_cast<DWORD>(ms);  // wraps after 49.7 days, as on Windows
}

}  // namespace

// GetTickCount: milliseconds of CLOCK_MONOTONIC modulo 2^32 (or the test's source).
DWORD GetTickCount() {
  platform::TickSource source = g_tickSource.load();
  return source ? source() : MonotonicTicks();
}

// Sleep: suspends the calling thread; no messages are processed meanwhile (or the test's
// source).
void Sleep(DWORD ms) {
  if (platform::SleepSource source = g_sleepSource.load()) {
    source(ms);
    return;
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// GetSystemMetrics: the virtual screen size; 0 for any other index.
int GetSystemMetrics(int index) {
  switch (index) {
    case SM_CXSCREEN:
      return g_screenWidth.load();
    case SM_CYSCREEN:
      return g_screenHeight.load();
    default:
      return 0;
  }
}

namespace platform {

void SetScreenSize(int width, int height) {
  if (width <= 0 || height <= 0) return;  // a screen has a size; nonsense is ignored
  g_screenWidth.store(width);
  g_screenHeight.store(height);
}

void SetTickSource(TickSource source) {
  g_tickSource.store(source);
}

void SetSleepSource(SleepSource source) {
  g_sleepSource.store(source);
}

}  // namespace platform
