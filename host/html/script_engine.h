// The page's JavaScript interpreter (mujs): scripts and handlers of one page file, run so
// that an uncaught error is reported with the file and line and the page goes on, as a
// browser's does. Its memory is bounded (an allocator of our own counts what mujs takes
// and refuses past the budget, which mujs raises as an "out of memory" error), and each
// callback into it is timed: what runs, and since when, can be read from any thread (see
// script_watchdog.h). mujs reports errors by longjmp: code called from scripts raises
// them only where no C++ object with a destructor is alive (see ThrowScriptError).
#pragma once

#include <atomic>
#include <chrono>
#include <csetjmp>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

struct js_State;

namespace host::html {

// What is running in the interpreter, and since when.
struct RunningScript {
  std::string what;  // "the script at page.html:12", "the onclick of 'go'", ...
  std::chrono::steady_clock::time_point since;
};

class ScriptEngine {
 public:
  // report: one line for each uncaught error ("page.html:12: TypeError: ..."); memory:
  // the most the interpreter may hold, in bytes.
  ScriptEngine(std::string fileName, std::function<void(const std::string&)> report,
               size_t memory = SIZE_MAX);
  ~ScriptEngine();
  ScriptEngine(const ScriptEngine&) = delete;
  ScriptEngine& operator=(const ScriptEngine&) = delete;

  js_State* state() const { return J_; }
  const std::string& fileName() const { return fileName_; }

  // Runs a script whose text starts at line of the file; false when it did not compile or
  // threw (reported).
  bool Run(const std::string& source, int line);
  // A handler attribute's text as a function of `event`, held under the returned key;
  // empty when it does not compile (reported).
  std::string CompileHandler(const std::string& source, int line);
  // Calls the function held under key with thisKey's object as this (undefined when
  // empty); false when it threw (reported). what names it while it runs.
  bool Call(const std::string& key, const std::string& thisKey, const std::string& what);
  // Calls the member name of the object held under key (empty: the global object), if it
  // is a function, with that object as this; false when it is none or threw (reported).
  bool CallMember(const std::string& key, const char* name, const std::string& what);
  // Holds the value on top of the stack (popped) under a key of its own, never shared
  // with another Hold of the same value; forgets a key.
  std::string Hold();
  void Forget(const std::string& key);

  // Reports the error on top of the stack and pops it.
  void ReportTop();

  // What runs now; none between callbacks, and none while the script waits for the host
  // (Outside). Any thread.
  std::optional<RunningScript> Running() const;

  // While it lives, the running script waits for the host (a control's method, a modal
  // dialog, a box): that time is not the script's. A callback that starts meanwhile (a
  // timer in a modal loop) is timed on its own.
  class Outside {
   public:
    explicit Outside(ScriptEngine& engine);
    ~Outside();
    Outside(const Outside&) = delete;
    Outside& operator=(const Outside&) = delete;

   private:
    ScriptEngine& engine_;
  };
  size_t memoryUsed() const { return used_.load(); }
  // Collects what no script can reach any more.
  void Collect();
  size_t memoryLimit() const { return limit_; }
  // Callbacks that ran out of memory and were stopped.
  int outOfMemory() const { return outOfMemory_; }

 private:
  class Timed;
  static void* Allocate(void* self, void* ptr, int size);
  // After a callback: an error it threw for want of memory is told as such, and what it
  // left behind is collected.
  void AfterCallback(const std::string& what);

  size_t limit_;
  std::atomic<size_t> used_{0};
  bool refused_ = false;  // an allocation was refused in this callback
  size_t usedAtCollect_ = 0;
  int outOfMemory_ = 0;
  js_State* J_;
  std::string fileName_;
  std::function<void(const std::string&)> report_;
  std::string callMember_;  // the helper that CallMember runs
  uint64_t nextKey_ = 1;
  int depth_ = 0;  // callbacks inside callbacks (a handler that clicks a button)

  mutable std::mutex runningMutex_;
  // Guarded by runningMutex_: what runs, and how many Outsides it is in since when.
  std::optional<RunningScript> running_;
  int outside_ = 0;
  std::chrono::steady_clock::time_point outsideSince_{};
};

// mujs's js_try for C++ (its macro hands setjmp a void*). Returns nonzero, with what was
// thrown on top of the stack, when something threw after it; js_endtry ends it. Locals of
// the calling function that change after it must not be relied on once it returns nonzero.
#define PAGE_SCRIPT_TRY(J) setjmp(*static_cast<jmp_buf*>(js_savetry(J)))

// Raises a JavaScript Error with message. Call it only from a function that scripts call,
// with no C++ object alive on the way back to the interpreter.
[[noreturn]] void ThrowScriptError(js_State* J, const char* message);

}  // namespace host::html
