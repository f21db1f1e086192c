// Watches a page's interpreter from a thread of its own, so that a script that never
// returns (an endless loop) cannot hold the page past its time: a callback running longer
// than a script may, or still running a moment after the run was told to end (its time up,
// SIGINT, SIGTERM), is stopped by ending the process, after `stop` has said which script
// it was. mujs cannot be interrupted inside a script, and the window thread it holds
// cannot be given back, so ending the run is the only sound stop.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include "host/html/script_engine.h"

namespace host::html {

class ScriptWatchdog {
 public:
  // stop: called once, on the watchdog's thread, with the script and how long it ran,
  // before the process ends with exit status 1. over: whether the run was told to end
  // (any thread).
  ScriptWatchdog(const ScriptEngine& engine, double scriptSeconds, std::function<bool()> over,
                 std::function<void(const RunningScript&, double seconds)> stop);
  ~ScriptWatchdog();
  ScriptWatchdog(const ScriptWatchdog&) = delete;
  ScriptWatchdog& operator=(const ScriptWatchdog&) = delete;

  // How long a script may still run once the run is over.
  static constexpr double kAfterEndSeconds = 0.5;

 private:
  void Watch();

  const ScriptEngine& engine_;
  double scriptSeconds_;
  std::function<bool()> over_;
  std::function<void(const RunningScript&, double)> stop_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool quit_ = false;  // guarded by mutex_
  std::thread thread_;
};

}  // namespace host::html
