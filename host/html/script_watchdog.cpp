/*
 * A second thread looks at the engine every 20 ms and ends the process once a script overstays. It
 * reads engine_ by reference until the destructor joins it, so the engine must outlive the
 * watchdog.
 */
#include "host/html/script_watchdog.h"

#include <unistd.h>

#include <cstdio>
#include <optional>

namespace host::html {
namespace {

constexpr auto kLookEvery = std::chrono::milliseconds(20);

}  // namespace

ScriptWatchdog::ScriptWatchdog(const ScriptEngine& engine, double scriptSeconds,
                               std::function<bool()> over,
                               std::function<void(const RunningScript&, double)> stop)
    : engine_(engine),
      scriptSeconds_(scriptSeconds),
      over_(std::move(over)),
      stop_(std::move(stop)),
      thread_([this] { Watch(); }) {}

ScriptWatchdog::~ScriptWatchdog() {
  {
    std::lock_guard lock(mutex_);
    quit_ = true;
  }
  wake_.notify_all();
  thread_.join();
}

void ScriptWatchdog::Watch() {
  using Clock = std::chrono::steady_clock;
  std::optional<Clock::time_point> overSince;
  std::unique_lock lock(mutex_);
  while (!wake_.wait_for(lock, kLookEvery, [this] { return quit_; })) {
    const auto now = Clock::now();
    if (!overSince && over_ && over_()) overSince = now;
    const std::optional<RunningScript> running = engine_.Running();
    if (!running) continue;
    const double ran = std::chrono::duration<double>(now - running->since).count();
    // Once the run is over, a script that began before the end has the moment after it.
    const bool pastEnd =
        overSince &&
        std::chrono::duration<double>(now - std::max(*overSince, running->since)).count() >=
            kAfterEndSeconds;
    // With scriptSeconds_ at 5 and the end seen at 10.0 s, a script begun at 9.0 is stopped near
    // 10.5, one begun at 10.2 near 10.7.
    if (ran < scriptSeconds_ && !pastEnd) continue;
    if (stop_) stop_(*running, ran);
    // _exit flushes no stdio buffers, so output still waiting in them would be lost without this.
    std::fflush(stdout);
    std::fflush(stderr);
    _exit(1);
  }
}

}  // namespace host::html
