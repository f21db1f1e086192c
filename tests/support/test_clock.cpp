/*
 * Keeps the clock's state in process-wide atomics, because the installed tick and sleep sources
 * are plain functions with no object to refer to; the constructor resets that state before
 * installing them.
 */
#include "tests/support/test_clock.h"

#include <atomic>
#include <chrono>

namespace velmora::test {
namespace {

std::atomic<bool> g_driven{false};
std::atomic<DWORD> g_now{0};
std::atomic<DWORD> g_slept{0};

DWORD SystemTicks() {
  const auto since = std::chrono::steady_clock::now().time_since_epoch();
  return static_cast<DWORD>(std::chrono::duration_cast<std::chrono::milliseconds>(since).count());
}

DWORD Ticks() {
  // After 500 ms slept, system ticks read 500 ahead; driven ticks move only by Set and by
  // sleeping.
  return g_driven.load() ? g_now.load() : SystemTicks() + g_slept.load();
}

void SleepAtOnce(DWORD ms) {
  g_slept.fetch_add(ms);
  g_now.fetch_add(ms);
}

}  // namespace

TestClock::TestClock(Ticks ticks) {
  g_driven.store(ticks == Ticks::kDriven);
  g_now.store(0);
  g_slept.store(0);
  // Inside the class, Ticks alone means the enum, so the function needs its qualified name.
  platform::SetTickSource(&velmora::test::Ticks);
  platform::SetSleepSource(&SleepAtOnce);
}

TestClock::~TestClock() {
  platform::SetTickSource(nullptr);
  platform::SetSleepSource(nullptr);
}

void TestClock::Set(DWORD now) {
  g_now.store(now);
}

DWORD TestClock::Slept() const {
  return g_slept.load();
}

}  // namespace velmora::test
