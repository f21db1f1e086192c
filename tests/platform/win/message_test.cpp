// Message queues: order, filters, quit, cross-thread send and post, pumping.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>
#include <vector>

#include "platform/win/window.h"
#include "tests/platform/win/message_log.h"

namespace velmora::test {
namespace {

// Exercises the message queue from the owner thread and from others: posting, filtering, quitting,
// dispatching, sending across threads and pumping. Each test gets a hidden window and an emptied
// log, puts messages in motion, then compares what came out of the queue or what LoggingProc
// recorded. Tests with a second thread either start a plain std::thread that acts on the fixture's
// window while this thread pumps, or use WindowThread, whose window lives on its own pumping
// thread. A blocked sender needs the owner to pump, so in those tests the pump comes before the
// join.
constexpr DWORD kPatience = 20000;  // generous: the machine may be loaded

class WinMessageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Cleared before the window is made, so its creation messages get the default handling.
    MessageLog::Get().SetHook(nullptr);
    hwnd_ = MakeLogged(nullptr, 0, 0, 50, 50, 0);  // hidden: no WM_PAINT in the way
    // Drops the creation messages; the test body starts with an empty log.
    MessageLog::Get().Take();
  }
  void TearDown() override {
    // Hooks capture locals of the test body by reference, and those are gone by now. The hook has
    // to go before DestroyWindow sends its messages through LoggingProc.
    MessageLog::Get().SetHook(nullptr);
    DestroyWindow(hwnd_);
  }
  HWND hwnd_ = nullptr;
};

// A window on a thread of its own that pumps until stopped.
class WindowThread {
 public:
  // The window is created on the new thread because a window belongs to the thread that creates
  // it. The constructor waits for the handle, so hwnd() is usable as soon as the object exists.
  WindowThread() {
    std::promise<HWND> made;
    auto ready = made.get_future();
    thread_ = std::thread([this, &made] {
      HWND hwnd = MakeLogged(nullptr, 0, 0, 20, 20, 0);
      made.set_value(hwnd);
      // Pumping also lets this thread answer messages sent from other threads. The deadline bounds
      // its life if stop_ is not set.
      platform::PumpMessagesUntil([this] { return stop_.load(); }, 60000);
      DestroyWindow(hwnd);
    });
    hwnd_ = ready.get();
  }
  ~WindowThread() {
    // Set before the post, so that the pump, woken by WM_NULL, finds its condition true. The join
    // then keeps stop_ alive until the thread has finished with it.
    stop_ = true;
    PostMessageA(hwnd_, WM_NULL, 0, 0);
    thread_.join();
  }
  HWND hwnd() const { return hwnd_; }

 private:
  std::atomic<bool> stop_{false};
  HWND hwnd_ = nullptr;
  std::thread thread_;
};

TEST_F(WinMessageTest, PostedMessagesArriveInOrderWithTheirParameters) {
  // Message number, wParam and lParam all follow i, so a swapped or mixed-up entry shows: i = 3
  // gives WM_USER + 3 with 3 and 103.
  for (WPARAM i = 0; i < 5; ++i) ASSERT_TRUE(PostMessageA(hwnd_, WM_USER + i, i, 100 + i));
  ASSERT_TRUE(PostMessageA(nullptr, WM_USER + 9, 9, 0));  // a thread message
  std::vector<MSG> got;
  MSG msg;
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) got.push_back(msg);
  ASSERT_EQ(got.size(), 6u);
  for (size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(got[i].hwnd, hwnd_);
    EXPECT_EQ(got[i].message, WM_USER + i);
    EXPECT_EQ(got[i].wParam, i);
    EXPECT_EQ(got[i].lParam, static_cast<LPARAM>(100 + i));
  }
  // The thread message belongs to no window, so it comes out with a null hwnd, still in its place
  // behind the five window messages.
  EXPECT_EQ(got[5].hwnd, nullptr);
  EXPECT_EQ(got[5].message, static_cast<UINT>(WM_USER + 9));
}

TEST_F(WinMessageTest, FiltersSelectByWindowAndRange) {
  HWND other = MakeLogged(nullptr, 0, 0, 5, 5, 0);
  PostMessageA(hwnd_, WM_USER + 1, 0, 0);
  PostMessageA(other, WM_USER + 2, 0, 0);
  PostMessageA(nullptr, WM_USER + 3, 0, 0);
  PostMessageA(hwnd_, WM_COMMAND, 0, 0);
  struct Case {
    const char* name;
    HWND hwnd;
    UINT min;
    UINT max;
    UINT expected;  // 0: nothing
  };
  // The order of the rows matters, because each row removes its message from the same queue. The
  // four posted messages go in rows one, two, three and five, so the last row finds nothing. A
  // range of 0, 0 means no range, and the handle -1 selects only messages without a window.
  const Case cases[] = {
      {"by window", other, 0, 0, WM_USER + 2},
      {"thread messages only", reinterpret_cast<HWND>(-1), 0, 0, WM_USER + 3},
      {"by range", nullptr, WM_COMMAND, WM_COMMAND, WM_COMMAND},
      {"range with nothing", nullptr, WM_TIMER, WM_TIMER, 0},
      {"the rest", nullptr, 0, 0, WM_USER + 1},
      {"empty", nullptr, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MSG msg{};
    // Looking without removing leaves the message for the real read.
    const BOOL seen = PeekMessageA(&msg, c.hwnd, c.min, c.max, PM_NOREMOVE);
    EXPECT_EQ(seen != FALSE, c.expected != 0);
    MSG taken{};
    EXPECT_EQ(PeekMessageA(&taken, c.hwnd, c.min, c.max, PM_REMOVE) != FALSE, c.expected != 0);
    if (c.expected) {
      EXPECT_EQ(msg.message, c.expected);
      EXPECT_EQ(taken.message, c.expected);
    }
  }
  DestroyWindow(other);
}

TEST_F(WinMessageTest, QuitComesAfterPostedMessagesAndEndsGetMessage) {
  PostMessageA(hwnd_, WM_USER, 0, 0);
  PostQuitMessage(7);
  // Posted after the quit request and still delivered before it: WM_QUIT is handed out only once
  // the posted messages are gone.
  PostMessageA(hwnd_, WM_USER + 1, 0, 0);
  MSG msg;
  std::vector<UINT> got;
  while (GetMessageA(&msg, nullptr, 0, 0)) got.push_back(msg.message);
  EXPECT_EQ(got, (std::vector<UINT>{WM_USER, WM_USER + 1}));
  EXPECT_EQ(msg.message, static_cast<UINT>(WM_QUIT));
  EXPECT_EQ(msg.wParam, 7u);
  EXPECT_FALSE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));  // quit is taken once
}

TEST_F(WinMessageTest, DispatchCallsTheProcedureOfTheMessageWindow) {
  PostMessageA(hwnd_, WM_COMMAND, 5, 6);
  MSG msg;
  ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
  // Dispatch calls the procedure directly, so the log holds the message as soon as this returns.
  DispatchMessageA(&msg);
  const std::vector<Logged> got = MessageLog::Get().Take();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].msg, static_cast<UINT>(WM_COMMAND));
  EXPECT_EQ(got[0].wParam, 5u);
  EXPECT_EQ(got[0].lParam, 6);
  // A message for a window that is gone reaches nobody.
  HWND gone = MakeLogged(nullptr, 0, 0, 5, 5, 0);
  DestroyWindow(gone);
  msg.hwnd = gone;
  // Removes the creation and destruction messages of the short-lived window, so that the empty log
  // below speaks for the dispatch alone.
  MessageLog::Get().Take();
  EXPECT_EQ(DispatchMessageA(&msg), 0);
  EXPECT_TRUE(MessageLog::Get().Take().empty());
  EXPECT_EQ(DispatchMessageA(nullptr), 0);
}

TEST_F(WinMessageTest, DestroyingAWindowDropsItsPostedMessages) {
  HWND child = MakeLogged(hwnd_, 0, 0, 5, 5, 0);
  // The child's messages stand on both sides of the parent's, so dropping them must pick entries
  // out of the middle of the queue without losing the one between.
  PostMessageA(child, WM_USER, 0, 0);
  PostMessageA(hwnd_, WM_USER + 1, 0, 0);
  PostMessageA(child, WM_USER + 2, 0, 0);
  DestroyWindow(child);
  MSG msg;
  std::vector<HWND> targets;
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) targets.push_back(msg.hwnd);
  EXPECT_EQ(targets, std::vector<HWND>{hwnd_});
}

TEST_F(WinMessageTest, TranslateTurnsCharacterKeysIntoWmChar) {
  struct Case {
    WPARAM key;
    BOOL translated;
    WPARAM ch;
  };
  // The key is a virtual key code and ch the character expected from it: the code 'A' stands for
  // the letter key and gives a lower-case 'a'.
  const Case cases[] = {{VK_RETURN, TRUE, '\r'},
                        {'A', TRUE, 'a'},
                        {'7', TRUE, '7'},
                        {VK_SPACE, TRUE, ' '},
                        {0x70, FALSE, 0}};  // F1 types nothing
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    // Built by hand and not posted, so a message found in the queue afterwards can only be the
    // WM_CHAR that TranslateMessage put there.
    MSG key{hwnd_, WM_KEYDOWN, c.key, 0, 0, {0, 0}};
    EXPECT_EQ(TranslateMessage(&key), c.translated);
    MSG msg{};
    EXPECT_EQ(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE) != FALSE, c.translated != FALSE);
    if (c.translated) {
      EXPECT_EQ(msg.message, static_cast<UINT>(WM_CHAR));
      EXPECT_EQ(msg.wParam, c.ch);
    }
  }
  // Releasing a key types nothing, even for a key whose press gives a character.
  MSG up{hwnd_, WM_KEYUP, 'A', 0, 0, {0, 0}};
  EXPECT_FALSE(TranslateMessage(&up));
  EXPECT_FALSE(TranslateMessage(nullptr));
}

TEST_F(WinMessageTest, PostFromOtherThreadsArrivesInEachSendersOrder) {
  constexpr int kThreads = 4;
  constexpr int kEach = 200;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([this, t] {
      // wParam names the sender and lParam its position, so the receiver can sort the mixed stream
      // back into one sequence per thread.
      for (int i = 0; i < kEach; ++i) PostMessageA(hwnd_, WM_USER, t, i);
    });
  }
  std::vector<std::vector<LPARAM>> seen(kThreads);
  int total = 0;
  MSG msg;
  // The count is tested first: after message 800 (4 x 200) a further GetMessageA would block for
  // good. The filter keeps other messages out of seen, which is indexed by wParam.
  while (total < kThreads * kEach && GetMessageA(&msg, hwnd_, WM_USER, WM_USER)) {
    seen[msg.wParam].push_back(msg.lParam);
    ++total;
  }
  for (auto& t : threads) t.join();
  for (int t = 0; t < kThreads; ++t) {
    ASSERT_EQ(seen[t].size(), static_cast<size_t>(kEach));
    // Only the order within one sender is checked; how the four streams interleave is left open.
    for (int i = 0; i < kEach; ++i) EXPECT_EQ(seen[t][i], i);
  }
}

TEST_F(WinMessageTest, SendFromAnotherThreadRunsOnTheOwnerThread) {
  const std::thread::id owner = std::this_thread::get_id();
  std::atomic<bool> ranOnOwner{false};
  MessageLog::Get().SetHook([&](HWND, UINT msg, WPARAM wParam, LPARAM) -> std::optional<LRESULT> {
    if (msg != WM_USER) return std::nullopt;
    // Records which thread runs the procedure; without the marshalling to the owner this would be
    // the sender's thread.
    ranOnOwner = std::this_thread::get_id() == owner;
    return static_cast<LRESULT>(wParam + 1);
  });
  std::atomic<bool> done{false};
  LRESULT result = 0;
  std::thread sender([&] {
    result = SendMessageA(hwnd_, WM_USER, 41, 0);
    done = true;
  });
  // The sender is blocked in SendMessageA until this thread handles the message, so joining before
  // pumping would deadlock. The reply is 41 + 1 = 42, and result is read only after the join.
  EXPECT_TRUE(platform::PumpMessagesUntil([&] { return done.load(); }, kPatience));
  sender.join();
  EXPECT_EQ(result, 42);
  EXPECT_TRUE(ranOnOwner);
}

TEST_F(WinMessageTest, SenderRunsMessagesSentBackWhileItWaits) {
  WindowThread other;
  // The other thread's procedure answers by sending to our window first.
  MessageLog::Get().SetHook(
      [&](HWND hwnd, UINT msg, WPARAM wParam, LPARAM) -> std::optional<LRESULT> {
        if (hwnd == other.hwnd() && msg == WM_USER)
          return SendMessageA(hwnd_, WM_USER + 1, wParam, 0) + 1;
        if (hwnd == hwnd_ && msg == WM_USER + 1) return static_cast<LRESULT>(wParam * 10);
        return std::nullopt;
      });
  // This thread waits inside SendMessageA and must still serve the message sent back to it, or
  // both threads would wait for each other. The 4 comes back as 4 * 10 = 40 from the inner send,
  // and the other window adds 1, giving 41.
  EXPECT_EQ(SendMessageA(other.hwnd(), WM_USER, 4, 0), 41);
}

TEST_F(WinMessageTest, SendToAWindowWhoseThreadEndedReturnsZero) {
  HWND orphan = nullptr;
  // The thread leaves its window behind. Joining at once makes sure the owner is gone before the
  // send and the post are tried.
  std::thread([&] { orphan = MakeLogged(nullptr, 0, 0, 5, 5, 0); }).join();
  ASSERT_TRUE(IsWindow(orphan));
  // Drops the creation messages, so the check at the end shows that neither the send nor the post
  // reached the procedure.
  MessageLog::Get().Take();
  EXPECT_EQ(SendMessageA(orphan, WM_USER, 0, 0), 0);
  EXPECT_FALSE(PostMessageA(orphan, WM_USER, 0, 0));
  EXPECT_TRUE(MessageLog::Get().Take().empty());
}

// Destroys its window when the thread ends, after the thread's queue is gone.
struct ThreadEndDestroyer {
  HWND hwnd = nullptr;
  std::atomic<BOOL>* result = nullptr;
  std::atomic<size_t>* ncDestroys = nullptr;
  ~ThreadEndDestroyer() {
    // A null handle means there is no window to destroy, and the result pointers are left
    // untouched.
    if (!hwnd) return;
    *result = DestroyWindow(hwnd);
    *ncDestroys = MessageLog::Get().Count(WM_NCDESTROY, hwnd);
  }
};

TEST_F(WinMessageTest, AThreadMayStillDestroyItsWindowsWhileItEnds) {
  std::atomic<BOOL> result{FALSE};
  std::atomic<size_t> ncDestroys{0};
  HWND hwnd = nullptr;
  std::thread([&] {
    thread_local ThreadEndDestroyer destroyer;  // made before the queue: destroyed after it
    destroyer.result = &result;
    destroyer.ncDestroys = &ncDestroys;
    // The handle is also kept outside the thread for the IsWindow check; the join makes it, and
    // the results written by the destructor, ready to read.
    destroyer.hwnd = hwnd = MakeLogged(nullptr, 0, 0, 5, 5, 0);
  }).join();
  EXPECT_TRUE(result);
  EXPECT_EQ(ncDestroys, 1u);
  EXPECT_FALSE(IsWindow(hwnd));
}

TEST_F(WinMessageTest, SendWaitingWhenTheWindowIsDestroyedReturnsZero) {
  std::atomic<bool> queued{false};
  std::atomic<bool> done{false};
  // Starts at -1, so a final 0 must have come from SendMessageA.
  LRESULT result = -1;
  std::thread sender([&] {
    queued = true;
    result = SendMessageA(hwnd_, WM_USER, 0, 0);
    done = true;
  });
  // Give the sender time to queue, then destroy before pumping.
  while (!queued) std::this_thread::yield();
  // queued is set just before the send, so it does not prove that the message is waiting. The
  // sleep makes that likely.
  Sleep(20);
  MessageLog::Get().Take();
  DestroyWindow(hwnd_);
  EXPECT_TRUE(platform::PumpMessagesUntil([&] { return done.load(); }, kPatience));
  sender.join();
  EXPECT_EQ(result, 0);
  // The log was emptied just before the window was destroyed, so a zero here means the waiting
  // message was answered without running the procedure.
  EXPECT_EQ(MessageLog::Get().Count(WM_USER), 0u);
}

TEST_F(WinMessageTest, MoveFromAnotherThreadIsCarriedOutOnTheOwnerThread) {
  const std::thread::id owner = std::this_thread::get_id();
  // Gets one entry per WM_SIZE. Comparing it with a single true checks both the thread and that
  // the message came once.
  std::vector<bool> sizeOnOwner;
  MessageLog::Get().SetHook([&](HWND, UINT msg, WPARAM, LPARAM) -> std::optional<LRESULT> {
    if (msg == WM_SIZE) sizeOnOwner.push_back(std::this_thread::get_id() == owner);
    return std::nullopt;
  });
  std::atomic<bool> done{false};
  BOOL moved = FALSE;
  std::thread mover([&] {
    moved = MoveWindow(hwnd_, 1, 1, 77, 66, TRUE);
    done = true;
  });
  // MoveWindow on the other thread needs this thread to do the work, so pump first and join
  // afterwards.
  EXPECT_TRUE(platform::PumpMessagesUntil([&] { return done.load(); }, kPatience));
  mover.join();
  EXPECT_TRUE(moved);
  EXPECT_EQ(sizeOnOwner, std::vector<bool>{true});
  RECT r{};
  GetClientRect(hwnd_, &r);
  EXPECT_EQ(r.right, 77);
}

TEST_F(WinMessageTest, PumpStopsOnItsConditionOrItsDeadline) {
  PostMessageA(hwnd_, WM_USER, 0, 0);
  // The condition becomes true only when the posted message is dispatched, so this passes only if
  // the pump really runs the queue.
  EXPECT_TRUE(
      platform::PumpMessagesUntil([] { return MessageLog::Get().Count(WM_USER) == 1; }, kPatience));
  EXPECT_FALSE(platform::PumpMessagesUntil([] { return false; }, 30));
  // A quit seen by the pump stays for the caller's own loop.
  PostQuitMessage(3);
  // The condition stays false, so it is the quit that ends this pump, and the result is false as
  // with a deadline.
  EXPECT_FALSE(platform::PumpMessagesUntil([] { return false; }, kPatience));
  MSG msg;
  // Finds the quit still waiting with its exit code 3. Reading it also takes it off the thread, so
  // it does not end a loop in a later test.
  EXPECT_FALSE(GetMessageA(&msg, nullptr, 0, 0));
  EXPECT_EQ(msg.wParam, 3u);
}

TEST_F(WinMessageTest, PumpSeesConditionsSetByOtherThreads) {
  std::atomic<bool> flag{false};
  std::thread setter([&] {
    Sleep(10);
    flag = true;
  });
  // No message announces the change, so the pump has to look at its condition again while the
  // queue is empty.
  EXPECT_TRUE(platform::PumpMessagesUntil([&] { return flag.load(); }, kPatience));
  setter.join();
}

// An idle pump wakes only as often as asked; a host that waits for a signal flag asks
// rarely. Bounded from above only: a loaded machine wakes less, never more.
TEST_F(WinMessageTest, PumpLooksAtItsConditionAsOftenAsAsked) {
  int looks = 0;
  EXPECT_FALSE(platform::PumpMessagesUntil(
      [&] {
        ++looks;
        return false;
      },
      300, 100));
  // 300 in steps of 100 gives about four looks, at 0, 100, 200 and 300; the limits leave room on
  // both sides.
  EXPECT_GE(looks, 2);
  EXPECT_LE(looks, 6);
}

TEST_F(WinMessageTest, WindowsKnowTheirThread) {
  EXPECT_TRUE(platform::IsWindowOfThisThread(hwnd_));
  WindowThread other;
  EXPECT_FALSE(platform::IsWindowOfThisThread(other.hwnd()));
  // The refusal leaves the window to WindowThread, which destroys it on its own thread when other
  // goes out of scope.
  EXPECT_FALSE(DestroyWindow(other.hwnd()));  // only its own thread may destroy it
  EXPECT_TRUE(IsWindow(other.hwnd()));
}

TEST_F(WinMessageTest, TopLevelObserverSeesShowMoveResizeDestroy) {
  struct Event {
    HWND hwnd;
    platform::TopLevelEvent event;
    bool operator==(const Event&) const = default;
  };
  std::vector<Event> events;
  platform::SetTopLevelObserver([&](HWND hwnd, platform::TopLevelEvent e) {
    events.push_back(Event{hwnd, e});
  });
  HWND top = MakeLogged(nullptr, 0, 0, 10, 10);
  HWND child = MakeLogged(top, 0, 0, 5, 5);
  MoveWindow(child, 1, 1, 6, 6, TRUE);  // children are not reported
  // Changes only the position, from 0, 0 to 5, 5, and the next call only the size, from 10 to 20,
  // so each must give exactly one event of its kind.
  MoveWindow(top, 5, 5, 10, 10, TRUE);
  MoveWindow(top, 5, 5, 20, 20, TRUE);
  ShowWindow(top, SW_HIDE);
  DestroyWindow(top);
  // The observer refers to the local events vector and must be removed before that goes away.
  platform::SetTopLevelObserver(nullptr);
  using E = platform::TopLevelEvent;
  const std::vector<Event> expected = {{top, E::kShown},
                                       {top, E::kMoved},
                                       {top, E::kResized},
                                       {top, E::kHidden},
                                       {top, E::kDestroyed}};
  EXPECT_TRUE(events == expected);
}

}  // namespace
}  // namespace velmora::test
