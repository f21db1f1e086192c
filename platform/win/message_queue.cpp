// Per-thread message queues: sent, posted, quit, paint and timer messages, in the order in
// which a Windows thread retrieves them.
#include <algorithm>
#include <utility>

#include "platform/win/window_state.h"

namespace platform::win {
namespace {

// Owns the thread's queue; when the thread ends, the queue is marked dead and every
// message still waiting for it is answered with 0, so no sender waits forever.
struct QueueHolder {
  std::shared_ptr<MessageQueue> queue = std::make_shared<MessageQueue>();
  QueueHolder() { queue->thread = std::this_thread::get_id(); }
  ~QueueHolder();
};

thread_local bool t_queueGone = false;

QueueHolder::~QueueHolder() {
  t_queueGone = true;
  std::deque<std::shared_ptr<SentMessage>> pending;
  {
    std::lock_guard lock(queue->mutex);
    queue->dead = true;
    pending.swap(queue->incoming);
    queue->posted.clear();
    queue->timers.clear();
  }
  for (auto& sent : pending) {
    std::lock_guard lock(sent->sender->mutex);
    sent->result = 0;
    sent->done = true;
    sent->sender->cv.notify_all();
  }
}

// The calling thread's message filter, as GetMessage and PeekMessage take it.
struct Filter {
  HWND hwnd;
  UINT min;
  UINT max;

  bool WindowMatches(HWND target) const {
    if (!hwnd) return true;
    if (hwnd == reinterpret_cast<HWND>(-1)) return target == nullptr;
    return target == hwnd;
  }
  bool MessageMatches(UINT message) const {
    if (min == 0 && max == 0) return true;
    return message >= min && message <= max;
  }
  bool Matches(HWND target, UINT message) const {
    return WindowMatches(target) && MessageMatches(message);
  }
};

void Complete(SentMessage& sent, LRESULT result) {
  std::lock_guard lock(sent.sender->mutex);
  sent.result = result;
  sent.done = true;
  sent.sender->cv.notify_all();
}

// Runs every message that other threads sent to this thread's windows.
void ProcessIncomingSent(MessageQueue& queue) {
  for (;;) {
    std::shared_ptr<SentMessage> sent;
    {
      std::lock_guard lock(queue.mutex);
      if (queue.incoming.empty()) return;
      sent = std::move(queue.incoming.front());
      queue.incoming.pop_front();
    }
    LRESULT result = 0;
    if (LookupWindow(sent->hwnd)) {
      result = sent->call ? sent->call()
                          : CallProc(sent->hwnd, sent->message, sent->wParam, sent->lParam);
    }
    Complete(*sent, result);
  }
}

MSG MakeMsg(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  MSG msg{};
  msg.hwnd = hwnd;
  msg.message = message;
  msg.wParam = wParam;
  msg.lParam = lParam;
  msg.time = GetTickCount();
  return msg;
}

// A WM_PAINT for the first visible, invalid window of this thread that matches.
bool FindPaint(const MessageQueue& queue, const Filter& filter, MSG* out) {
  if (!filter.MessageMatches(WM_PAINT)) return false;
  System& sys = GetSystem();
  std::lock_guard lock(sys.mutex);
  for (const auto& [key, window] : sys.windows) {
    if (window->queue.get() != &queue || !window->invalid || window->destroying) continue;
    if (!filter.WindowMatches(window->handle) || !sys.IsVisibleLocked(*window)) continue;
    *out = MakeMsg(window->handle, WM_PAINT, 0, 0);
    return true;
  }
  return false;
}

// With queue.mutex held: whether a GetMessage with this filter would find something new.
bool HasWorkLocked(const MessageQueue& queue, const Filter& filter) {
  if (!queue.incoming.empty() || queue.wake) return true;
  if (queue.quit && filter.MessageMatches(WM_QUIT)) return true;
  return std::any_of(queue.posted.begin(), queue.posted.end(),
                     [&](const MSG& m) { return filter.Matches(m.hwnd, m.message); });
}

// With queue.mutex held: the earliest deadline of a timer that matches, if any.
bool NextTimerDueLocked(const MessageQueue& queue, const Filter& filter, Clock::time_point* due) {
  bool found = false;
  if (!filter.MessageMatches(WM_TIMER)) return false;
  for (const Timer& t : queue.timers) {
    if (!filter.WindowMatches(t.hwnd)) continue;
    if (!found || t.due < *due) *due = t.due;
    found = true;
  }
  return found;
}

// Waits until something may have arrived or the deadline passes.
void WaitForWork(MessageQueue& queue, const Filter& filter, const Clock::time_point* deadline) {
  std::unique_lock lock(queue.mutex);
  if (HasWorkLocked(queue, filter)) return;
  Clock::time_point until;
  bool bounded = NextTimerDueLocked(queue, filter, &until);
  if (deadline && (!bounded || *deadline < until)) {
    until = *deadline;
    bounded = true;
  }
  if (bounded) {
    queue.cv.wait_until(lock, until);
  } else {
    queue.cv.wait(lock);
  }
}

// Takes the next message in the order: sent (run, not returned), posted, quit, paint,
// timer. Waits when wait is set; otherwise returns false when there is nothing.
bool NextMessage(MSG* out, const Filter& filter, bool remove, bool wait) {
  std::shared_ptr<MessageQueue> queue = CurrentQueue();
  for (;;) {
    ProcessIncomingSent(*queue);
    {
      std::lock_guard lock(queue->mutex);
      queue->wake = false;
      for (auto it = queue->posted.begin(); it != queue->posted.end(); ++it) {
        if (!filter.Matches(it->hwnd, it->message)) continue;
        *out = *it;
        if (remove) queue->posted.erase(it);
        return true;
      }
      if (queue->quit && filter.MessageMatches(WM_QUIT)) {
        *out = MakeMsg(nullptr, WM_QUIT, static_cast<WPARAM>(queue->quitCode), 0);
        if (remove) queue->quit = false;
        return true;
      }
    }
    if (FindPaint(*queue, filter, out)) return true;
    {
      std::lock_guard lock(queue->mutex);
      const Clock::time_point now = Clock::now();
      for (Timer& t : queue->timers) {
        if (!filter.Matches(t.hwnd, WM_TIMER) || t.due > now) continue;
        *out = MakeMsg(t.hwnd, WM_TIMER, t.id, reinterpret_cast<LPARAM>(t.proc));
        // The next tick is one period from now: a late reader gets one message, not a backlog.
        if (remove) t.due = now + t.period;
        return true;
      }
    }
    if (!wait) return false;
    WaitForWork(*queue, filter, nullptr);
  }
}

// The procedure of a live timer of this thread, or null: only such a procedure is called
// from a WM_TIMER's lParam, never an arbitrary value someone posted.
TIMERPROC LiveTimerProc(HWND hwnd, UINT_PTR id, LPARAM lParam) {
  std::shared_ptr<MessageQueue> queue = CurrentQueue();
  std::lock_guard lock(queue->mutex);
  for (const Timer& t : queue->timers) {
    if (t.hwnd == hwnd && t.id == id && reinterpret_cast<LPARAM>(t.proc) == lParam) return t.proc;
  }
  return nullptr;
}

LRESULT SendToOtherThread(const std::shared_ptr<Window>& window, UINT message, WPARAM wParam,
                          LPARAM lParam, std::function<LRESULT()> call) {
  std::shared_ptr<MessageQueue> self = CurrentQueue();
  auto sent = std::make_shared<SentMessage>();
  sent->hwnd = window->handle;
  sent->message = message;
  sent->wParam = wParam;
  sent->lParam = lParam;
  sent->call = std::move(call);
  sent->sender = self;
  {
    std::lock_guard lock(window->queue->mutex);
    if (window->queue->dead) return 0;
    window->queue->incoming.push_back(sent);
    window->queue->cv.notify_all();
  }
  // While waiting, run what others send to us: the target may send back.
  for (;;) {
    ProcessIncomingSent(*self);
    std::unique_lock lock(self->mutex);
    if (sent->done) return sent->result;
    if (!self->incoming.empty()) continue;
    self->cv.wait(lock);
  }
}

}  // namespace

std::shared_ptr<MessageQueue> CurrentQueue() {
  if (t_queueGone) return std::make_shared<MessageQueue>();
  thread_local QueueHolder holder;
  return holder.queue;
}

bool IsOwnerThread(const Window& window) {
  if (t_queueGone) return window.queue->thread == std::this_thread::get_id();
  return window.queue == CurrentQueue();
}

void WakeQueue(MessageQueue& queue) {
  std::lock_guard lock(queue.mutex);
  queue.wake = true;
  queue.cv.notify_all();
}

void DropWindowFromQueue(MessageQueue& queue, HWND hwnd) {
  std::lock_guard lock(queue.mutex);
  std::erase_if(queue.posted, [hwnd](const MSG& m) { return m.hwnd == hwnd; });
  std::erase_if(queue.timers, [hwnd](const Timer& t) { return t.hwnd == hwnd; });
}

LRESULT RunOnOwnerThread(HWND hwnd, std::function<LRESULT()> call) {
  std::shared_ptr<Window> window = LookupWindow(hwnd);
  if (!window) return 0;
  if (IsOwnerThread(*window)) return call();
  return SendToOtherThread(window, WM_NULL, 0, 0, std::move(call));
}

}  // namespace platform::win

using namespace platform::win;

// SendMessageA: runs the procedure now; on another thread's window, on that thread.
LRESULT SendMessageA(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  std::shared_ptr<Window> window = LookupWindow(hwnd);
  if (!window) return 0;
  if (IsOwnerThread(*window)) return CallProc(hwnd, msg, wParam, lParam);
  return SendToOtherThread(window, msg, wParam, lParam, nullptr);
}

// PostMessageA: queues to the window's owner thread; a null hwnd to the calling thread.
BOOL PostMessageA(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  const MSG m = MakeMsg(hwnd, msg, wParam, lParam);
  if (!hwnd) {
    std::shared_ptr<MessageQueue> queue = CurrentQueue();
    std::lock_guard lock(queue->mutex);
    if (queue->dead) return FALSE;
    queue->posted.push_back(m);
    queue->cv.notify_all();
    return TRUE;
  }
  System& sys = GetSystem();
  // The registry lock is held while queueing, so a window being destroyed either
  // rejects the post or drops it afterwards with the rest of its queue.
  std::lock_guard sysLock(sys.mutex);
  Window* window = sys.FindLocked(hwnd);
  if (!window || window->destroying) return FALSE;
  std::lock_guard lock(window->queue->mutex);
  if (window->queue->dead) return FALSE;
  window->queue->posted.push_back(m);
  window->queue->cv.notify_all();
  return TRUE;
}

// PostQuitMessage: the calling thread's loop ends with WM_QUIT once its queue is empty.
void PostQuitMessage(int exitCode) {
  std::shared_ptr<MessageQueue> queue = CurrentQueue();
  std::lock_guard lock(queue->mutex);
  queue->quit = true;
  queue->quitCode = exitCode;
  queue->cv.notify_all();
}

// GetMessageA: waits for the next message; FALSE for WM_QUIT.
BOOL GetMessageA(LPMSG msg, HWND hwnd, UINT filterMin, UINT filterMax) {
  if (!msg) return -1;
  NextMessage(msg, Filter{hwnd, filterMin, filterMax}, true, true);
  return msg->message == WM_QUIT ? FALSE : TRUE;
}

// PeekMessageA: the next message if there is one, without waiting.
BOOL PeekMessageA(LPMSG msg, HWND hwnd, UINT filterMin, UINT filterMax, UINT removeMsg) {
  if (!msg) return FALSE;
  return NextMessage(msg, Filter{hwnd, filterMin, filterMax}, (removeMsg & PM_REMOVE) != 0, false)
             ? TRUE
             : FALSE;
}

// TranslateMessage: posts WM_CHAR for a key-down of a key that types a character.
BOOL TranslateMessage(const MSG* msg) {
  if (!msg || msg->message != WM_KEYDOWN) return FALSE;
  const WPARAM key = msg->wParam;
  WPARAM ch = 0;
  if (key == VK_RETURN) {
    ch = '\r';
  } else if (key == VK_ESCAPE || key == VK_SPACE || key == VK_TAB || (key >= '0' && key <= '9')) {
    ch = key;
  } else if (key >= 'A' && key <= 'Z') {
    ch = key - 'A' + 'a';
  } else {
    return FALSE;
  }
  return PostMessageA(msg->hwnd, WM_CHAR, ch, msg->lParam);
}

// DispatchMessageA: hands the message to its window procedure (or the timer procedure).
LRESULT DispatchMessageA(const MSG* msg) {
  if (!msg) return 0;
  if (msg->message == WM_TIMER && msg->lParam != 0) {
    if (TIMERPROC proc = LiveTimerProc(msg->hwnd, msg->wParam, msg->lParam)) {
      proc(msg->hwnd, WM_TIMER, msg->wParam, GetTickCount());
    }
    return 0;
  }
  if (!msg->hwnd) return 0;
  return SendMessageA(msg->hwnd, msg->message, msg->wParam, msg->lParam);
}

namespace platform {

bool PumpMessagesUntil(const std::function<bool()>& pred, DWORD timeoutMs, DWORD recheckMs) {
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  // Conditions may depend on other threads, not only on messages: look again this often.
  const auto kRecheck = std::chrono::milliseconds(std::max<DWORD>(recheckMs, 1));
  const Filter all{nullptr, 0, 0};
  for (;;) {
    if (pred()) return true;
    MSG msg;
    while (NextMessage(&msg, all, true, false)) {
      if (msg.message == WM_QUIT) {
        PostQuitMessage(static_cast<int>(msg.wParam));
        return pred();
      }
      TranslateMessage(&msg);
      DispatchMessageA(&msg);
      if (pred()) return true;
      if (Clock::now() >= deadline) return false;
    }
    const Clock::time_point now = Clock::now();
    if (now >= deadline) return pred();
    const Clock::time_point until = std::min(deadline, now + kRecheck);
    WaitForWork(*CurrentQueue(), all, &until);
  }
}

bool IsWindowOfThisThread(HWND hwnd) {
  std::shared_ptr<Window> window = LookupWindow(hwnd);
  return window && IsOwnerThread(*window);
}

}  // namespace platform
