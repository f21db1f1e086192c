/*
 * Keeps tasks in a map sorted by due time, then by order of adding. RunDue takes them out one by
 * one and runs them.
 */
#include "host/html/timer_queue.h"

#include <algorithm>

namespace host::html {

int TimerQueue::Add(Clock::time_point now, Clock::duration delay, Task task,
                    std::optional<Clock::duration> period) {
  const int id = nextId_++;
  // A negative delay counts as zero.
  due_.emplace(Key{now + std::max(delay, Clock::duration::zero()), nextOrder_++},
               Entry{id, std::move(task), period});
  return id;
}

void TimerQueue::Clear(int id) {
  for (auto it = due_.begin(); it != due_.end(); ++it) {
    if (it->second.id == id) {
      due_.erase(it);
      return;
    }
  }
}

void TimerQueue::ClearAll() {
  due_.clear();
}

int TimerQueue::RunDue(Clock::time_point now) {
  // Entries numbered from here on, re-armed ones included, wait for the next call.
  const uint64_t addedBefore = nextOrder_;
  int ran = 0;
  while (true) {
    auto it = std::find_if(due_.begin(), due_.end(), [&](const auto& e) {
      return e.first.first <= now && e.first.second < addedBefore;
    });
    if (it == due_.end() || it->first.first > now) break;
    // Taken out before it runs, so the task may add or clear entries freely.
    Entry entry = std::move(it->second);
    const Clock::time_point was = it->first.first;
    due_.erase(it);
    // The id stays the same. Due at 100 with period 10 and run at 135, it is next due at 145.
    if (entry.period) {
      // Re-armed before it runs, so that it can clear itself; a late one does not catch up.
      const Clock::time_point next = std::max(was + *entry.period, now + *entry.period);
      Task copy = entry.task;
      due_.emplace(Key{next, nextOrder_++}, Entry{entry.id, std::move(copy), entry.period});
    }
    entry.task();
    ++ran;
  }
  return ran;
}

}  // namespace host::html
