// Ticks, sleep and screen metrics.
#include <gtest/gtest.h>
#include <time.h>

#include <atomic>

#include "platform/win/window.h"

namespace {

// Checks the screen metrics, tick counter and sleep calls, along with the hooks that let a test
// replace them. An override outlasts the call that sets it, so the tests undo their own: the
// screen goes back to 1280x720, and a null source brings back the real clock or sleep. Elapsed
// time is a DWORD subtraction, which stays right when the 32-bit counter wraps.
DWORD FixedTicks() {
  return 0xFFFFFFF0u;
}

TEST(WinSystemTest, ScreenSizeDefaultsTo1280x720AndFollowsTheSetting) {
  EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 1280);
  EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), 720);
  platform::SetScreenSize(1920, 1080);
  EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 1920);
  EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), 1080);
  platform::SetScreenSize(0, -5);  // ignored
  EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 1920);
  EXPECT_EQ(GetSystemMetrics(99), 0);
  platform::SetScreenSize(1280, 720);
}

TEST(WinSystemTest, TicksComeFromTheMonotonicClockOrTheTestSource) {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  // Seconds are widened to 64 bits before multiplying, then the cast keeps the low 32 bits:
  // 5,000,000 s is 5,000,000,000 ms, kept as 705,032,704.
  const DWORD before =
      static_cast<DWORD>(static_cast<uint64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000);
  const DWORD tick = GetTickCount();
  EXPECT_LE(static_cast<DWORD>(tick - before), 60000u);  // unsigned: wrap-safe
  platform::SetTickSource(FixedTicks);
  EXPECT_EQ(GetTickCount(), 0xFFFFFFF0u);
  platform::SetTickSource(nullptr);
  EXPECT_LE(static_cast<DWORD>(GetTickCount() - tick), 60000u);
}

TEST(WinSystemTest, SleepWaitsAtLeastTheTimeAsked) {
  const DWORD start = GetTickCount();
  Sleep(25);
  EXPECT_GE(static_cast<DWORD>(GetTickCount() - start), 24u);  // ticks truncate to whole ms
}

std::atomic<DWORD> g_asked{0};
void RecordSleep(DWORD ms) {
  g_asked += ms;
}

TEST(WinSystemTest, SleepGoesToTheTestSourceWhileOneIsSet) {
  platform::SetSleepSource(RecordSleep);
  Sleep(200);
  Sleep(200);
  platform::SetSleepSource(nullptr);
  EXPECT_EQ(g_asked.load(), 400u);
  const DWORD before = GetTickCount();
  Sleep(25);  // the system's again
  EXPECT_EQ(g_asked.load(), 400u);
  EXPECT_GE(static_cast<DWORD>(GetTickCount() - before), 24u);
}

}  // namespace
