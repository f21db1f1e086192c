// The page's timers (setTimeout, setInterval, the --click presses) on its message loop:
// tasks run in order of when they are due, those due at the same moment in the order they
// were added. The loop calls RunDue often (a window timer); a task added while tasks run
// waits for the next call, so an interval of 0 cannot starve the loop.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <utility>

namespace host::html {

class TimerQueue {
 public:
  using Clock = std::chrono::steady_clock;
  using Task = std::function<void()>;

  // A task due delay after now, again every period after that when one is given. Its id,
  // 1 and up.
  int Add(Clock::time_point now, Clock::duration delay, Task task,
          std::optional<Clock::duration> period = std::nullopt);
  // Nothing for an unknown id.
  void Clear(int id);
  void ClearAll();
  bool empty() const { return due_.empty(); }

  // Runs every task due at now; returns how many ran.
  int RunDue(Clock::time_point now);

 private:
  struct Entry {
    int id;
    Task task;
    std::optional<Clock::duration> period;
  };
  // By due time, then by the order of adding.
  using Key = std::pair<Clock::time_point, uint64_t>;
  std::map<Key, Entry> due_;
  uint64_t nextOrder_ = 0;
  int nextId_ = 1;
};

}  // namespace host::html
