// Timers: delivery, killing, destruction, coalescing, reset, timer procedures.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/win/window.h"
#include "tests/platform/win/message_log.h"

namespace velmora::test {
namespace {

// Exercises window and thread timers through the message queue, where a due timer appears as
// WM_TIMER and ends up either in the window's log or in a timer procedure. Each test gets a fresh
// hidden window and an empty log, sets a timer, and pumps or reads messages to see what arrives.
// Waits for something to happen use the long limit below and stop once their condition holds,
// while waits that prove silence use a condition that stays false and run out a short time.
constexpr DWORD kPatience = 20000;

class WinTimerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    MessageLog::Get().SetHook(nullptr);
    hwnd_ = MakeLogged(nullptr, 0, 0, 10, 10, 0);
    // Drops what creating the window logged, so a test starts from an empty log.
    MessageLog::Get().Take();
  }
  // Also ends timers a test left running, since they die with their window.
  void TearDown() override { DestroyWindow(hwnd_); }

  // Counting consumes: Take empties the log, so messages that do not match are lost and the next
  // call sees only newer ones. A null hwnd stands for the fixture's window.
  size_t Ticks(UINT_PTR id, HWND hwnd = nullptr) {
    size_t n = 0;
    for (const Logged& l : MessageLog::Get().Take()) {
      if (l.msg == WM_TIMER && l.wParam == id && l.hwnd == (hwnd ? hwnd : hwnd_)) ++n;
    }
    return n;
  }
  // Adds up over many calls because Ticks drains the log each time. False means the ticks did not
  // come within kPatience.
  bool PumpForTicks(UINT_PTR id, size_t wanted) {
    size_t seen = 0;
    return platform::PumpMessagesUntil(
        [&] {
          seen += Ticks(id);
          return seen >= wanted;
        },
        kPatience);
  }

  HWND hwnd_ = nullptr;
};

TEST_F(WinTimerTest, TicksUntilKilled) {
  EXPECT_EQ(SetTimer(hwnd_, 100001, 10, nullptr), 100001u);
  EXPECT_TRUE(PumpForTicks(100001, 3));
  EXPECT_TRUE(KillTimer(hwnd_, 100001));
  EXPECT_FALSE(KillTimer(hwnd_, 100001));  // already gone
  // Six periods of 10 ms pass here, enough for a surviving timer to show itself.
  platform::PumpMessagesUntil([] { return false; }, 60);
  EXPECT_EQ(Ticks(100001), 0u);
}

TEST_F(WinTimerTest, DestroyingTheWindowKillsItsTimers) {
  HWND child = MakeLogged(hwnd_, 0, 0, 5, 5, 0);
  ASSERT_TRUE(SetTimer(child, 1, 10, nullptr));
  ASSERT_TRUE(SetTimer(hwnd_, 2, 10, nullptr));
  Sleep(30);  // both are due now
  DestroyWindow(child);
  EXPECT_FALSE(KillTimer(child, 1));
  EXPECT_TRUE(PumpForTicks(2, 2));  // the parent's timer still runs
  platform::PumpMessagesUntil([] { return false; }, 40);
  EXPECT_EQ(MessageLog::Get().Count(WM_TIMER, child), 0u);
}

TEST_F(WinTimerTest, ALateReaderGetsOneTickNotABacklog) {
  ASSERT_TRUE(SetTimer(hwnd_, 7, 100, nullptr));
  Sleep(650);  // six periods without reading the queue
  std::vector<UINT_PTR> ticks;
  MSG msg;
  // A backlog would give six entries. The next tick is due near 700 ms at the earliest, which
  // leaves about 50 ms to empty the queue.
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
    if (msg.message == WM_TIMER) ticks.push_back(msg.wParam);
  }
  EXPECT_EQ(ticks, std::vector<UINT_PTR>{7});
}

TEST_F(WinTimerTest, LookingWithoutRemovingKeepsTheTick) {
  ASSERT_TRUE(SetTimer(hwnd_, 8, 10, nullptr));
  Sleep(30);
  MSG msg;
  ASSERT_TRUE(PeekMessageA(&msg, hwnd_, WM_TIMER, WM_TIMER, PM_NOREMOVE));
  EXPECT_TRUE(PeekMessageA(&msg, hwnd_, WM_TIMER, WM_TIMER, PM_REMOVE));
  EXPECT_EQ(msg.wParam, 8u);
}

TEST_F(WinTimerTest, SettingTheSameIdAgainResetsThePeriod) {
  // Ten minutes is far beyond kPatience, so the ticks below can only come from the second, 10 ms
  // setting.
  ASSERT_TRUE(SetTimer(hwnd_, 3, 600000, nullptr));  // ten minutes
  ASSERT_EQ(SetTimer(hwnd_, 3, 10, nullptr), 3u);
  EXPECT_TRUE(PumpForTicks(3, 2));
}

TEST_F(WinTimerTest, RefusesAWindowTimerWithoutAnId) {
  EXPECT_EQ(SetTimer(hwnd_, 0, 10, nullptr), 0u);
}

// A timer procedure is a plain function pointer and cannot capture locals, so it reports through
// globals. Tests zero the counter before use.
std::atomic<int> g_procCalls{0};
std::atomic<HWND> g_procWindow{nullptr};
void CALLBACK CountingProc(HWND hwnd, UINT msg, UINT_PTR, DWORD) {
  if (msg == WM_TIMER) {
    g_procWindow = hwnd;
    ++g_procCalls;
  }
}

TEST_F(WinTimerTest, TimerProcedureIsCalledInsteadOfTheWindowProcedure) {
  g_procCalls = 0;
  ASSERT_TRUE(SetTimer(hwnd_, 4, 10, CountingProc));
  EXPECT_TRUE(platform::PumpMessagesUntil([] { return g_procCalls >= 2; }, kPatience));
  KillTimer(hwnd_, 4);
  EXPECT_EQ(g_procWindow.load(), hwnd_);
  EXPECT_EQ(Ticks(4), 0u);
}

TEST_F(WinTimerTest, ThreadTimersGetTheirOwnIds) {
  g_procCalls = 0;
  const UINT_PTR a = SetTimer(nullptr, 0, 10, CountingProc);
  const UINT_PTR b = SetTimer(nullptr, 0, 10, CountingProc);
  ASSERT_NE(a, 0u);
  ASSERT_NE(b, 0u);
  EXPECT_NE(a, b);
  EXPECT_EQ(SetTimer(nullptr, a, 10, CountingProc), a);  // an existing id is reset
  EXPECT_TRUE(platform::PumpMessagesUntil([] { return g_procCalls >= 2; }, kPatience));
  EXPECT_EQ(g_procWindow.load(), nullptr);
  EXPECT_TRUE(KillTimer(nullptr, a));
  EXPECT_TRUE(KillTimer(nullptr, b));
  EXPECT_FALSE(KillTimer(nullptr, a));
}

TEST_F(WinTimerTest, APostedTimerMessageNeverCallsAnUnknownProcedure) {
  g_procCalls = 0;
  // WM_TIMER carries the procedure's address in lParam. No timer 9 was set, so dispatch must not
  // call the address it finds there.
  PostMessageA(hwnd_, WM_TIMER, 9, reinterpret_cast<LPARAM>(&CountingProc));
  MSG msg;
  ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
  DispatchMessageA(&msg);
  EXPECT_EQ(g_procCalls, 0);
}

TEST_F(WinTimerTest, KilledBetweenReadAndDispatchDoesNotCallTheProcedure) {
  g_procCalls = 0;
  ASSERT_TRUE(SetTimer(hwnd_, 5, 10, CountingProc));
  Sleep(30);
  MSG msg;
  ASSERT_TRUE(PeekMessageA(&msg, hwnd_, WM_TIMER, WM_TIMER, PM_REMOVE));
  // The message has already left the queue, so only a check at dispatch time can stop the call.
  KillTimer(hwnd_, 5);
  DispatchMessageA(&msg);
  EXPECT_EQ(g_procCalls, 0);
}

TEST_F(WinTimerTest, TimerSetFromAnotherThreadTicksOnTheOwnerThread) {
  const std::thread::id owner = std::this_thread::get_id();
  std::atomic<bool> onOwner{true};
  MessageLog::Get().SetHook([&](HWND, UINT msg, WPARAM, LPARAM) -> std::optional<LRESULT> {
    if (msg == WM_TIMER && std::this_thread::get_id() != owner) onOwner = false;
    return std::nullopt;
  });
  // The setting thread has ended before pumping starts, so the ticks cannot depend on it.
  std::thread([this] { SetTimer(hwnd_, 6, 10, nullptr); }).join();
  EXPECT_TRUE(PumpForTicks(6, 2));
  EXPECT_TRUE(onOwner);
  // The hook refers to this test's locals and must be gone before they are.
  MessageLog::Get().SetHook(nullptr);
}

TEST_F(WinTimerTest, GetMessageWakesForATimer) {
  ASSERT_TRUE(SetTimer(hwnd_, 11, 20, nullptr));
  MSG msg;
  ASSERT_TRUE(GetMessageA(&msg, nullptr, 0, 0));  // nothing else is queued: blocks until due
  EXPECT_EQ(msg.message, static_cast<UINT>(WM_TIMER));
  EXPECT_EQ(msg.wParam, 11u);
}

}  // namespace
}  // namespace velmora::test
