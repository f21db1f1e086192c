// Window and thread timers. A timer lives in the queue of the thread that owns its window
// and is read from there as WM_TIMER (see message_queue.cpp).
#include <algorithm>

#include "platform/win/window_state.h"

using namespace platform::win;

namespace {

// As on Windows: periods below 10 ms are raised to 10 ms, longer ones capped.
std::chrono::milliseconds ClampPeriod(UINT elapseMs) {
  return std::chrono::milliseconds(std::clamp<UINT>(elapseMs, 10u, 0x7FFFFFFFu));
}

// With queue.mutex held: adds the timer, or resets the one with the same window and id.
void PutTimerLocked(MessageQueue& queue, HWND hwnd, UINT_PTR id, UINT elapseMs, TIMERPROC proc) {
  const auto period = ClampPeriod(elapseMs);
  const Clock::time_point due = Clock::now() + period;
  auto it = std::find_if(queue.timers.begin(), queue.timers.end(),
                         [&](const Timer& t) { return t.hwnd == hwnd && t.id == id; });
  if (it != queue.timers.end()) {
    it->period = period;
    it->proc = proc;
    it->due = due;
  } else {
    queue.timers.push_back(Timer{hwnd, id, period, proc, due});
  }
  queue.cv.notify_all();
}

}  // namespace

// SetTimer: WM_TIMER every elapseMs on the window's thread; the same id resets the timer.
// A null window makes a thread timer and returns its new id.
UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT elapseMs, TIMERPROC proc) {
  if (!hwnd) {
    std::shared_ptr<MessageQueue> queue = CurrentQueue();
    std::lock_guard lock(queue->mutex);
    if (queue->dead) return 0;
    const bool exists =
        id != 0 && std::any_of(queue->timers.begin(), queue->timers.end(),
                               [&](const Timer& t) { return !t.hwnd && t.id == id; });
    if (!exists) {
      do {
        id = queue->nextThreadTimerId++;
      } while (id == 0 || std::any_of(queue->timers.begin(), queue->timers.end(),
                                      [&](const Timer& t) { return !t.hwnd && t.id == id; }));
    }
    PutTimerLocked(*queue, nullptr, id, elapseMs, proc);
    return id;
  }
  if (id == 0) return 0;
  System& sys = GetSystem();
  // Held while adding, so a window being destroyed either refuses or drops the timer.
  std::lock_guard sysLock(sys.mutex);
  Window* window = sys.FindLocked(hwnd);
  if (!window || window->destroying) return 0;
  std::lock_guard lock(window->queue->mutex);
  if (window->queue->dead) return 0;
  PutTimerLocked(*window->queue, hwnd, id, elapseMs, proc);
  return id;
}

// KillTimer: stops a timer; FALSE when there is no such timer.
BOOL KillTimer(HWND hwnd, UINT_PTR id) {
  std::shared_ptr<MessageQueue> queue;
  if (hwnd) {
    std::shared_ptr<Window> window = LookupWindow(hwnd);
    if (!window) return FALSE;
    queue = window->queue;
  } else {
    queue = CurrentQueue();
  }
  std::lock_guard lock(queue->mutex);
  const size_t removed =
      std::erase_if(queue->timers, [&](const Timer& t) { return t.hwnd == hwnd && t.id == id; });
  return removed ? TRUE : FALSE;
}
