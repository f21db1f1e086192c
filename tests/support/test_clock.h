// A clock for tests, installed behind GetTickCount and Sleep for as long as it lives
// (process-wide). Sleep returns at once and moves the ticks on by the time asked, so the
// waits the product makes cost a test nothing while, for whoever reads the ticks, the time
// has passed. The ticks are the system's plus what was slept (kSystem), or a value the test
// sets, which each Sleep moves on (kDriven). One at a time.
#pragma once

#include "platform/win/window.h"

namespace velmora::test {

class TestClock {
 public:
  enum class Ticks { kSystem, kDriven };

  explicit TestClock(Ticks ticks = Ticks::kSystem);
  ~TestClock();
  TestClock(const TestClock&) = delete;
  TestClock& operator=(const TestClock&) = delete;

  // The driven tick count, from now on (kDriven).
  void Set(DWORD now);
  // Milliseconds that Sleep was asked for since the clock was installed.
  DWORD Slept() const;
};

}  // namespace velmora::test
