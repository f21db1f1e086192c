#include "host/html/script_engine.h"

#include <malloc.h>
#include <mujs.h>

#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace host::html {
namespace {

// Lines before the text, so that the interpreter's line numbers are the file's.
std::string AtLine(const std::string& text, int line) {
  return std::string(static_cast<size_t>(line > 1 ? line - 1 : 0), '\n') + text;
}

// "page.html:12" from a stack trace ("\n\tat f (page.html:12)\n\tat page.html:14").
// Frames of the host's own functions ("native") are passed over: the page's line is wanted.
std::string WhereFrom(const std::string& trace) {
  for (size_t at = trace.find("\tat "); at != std::string::npos; at = trace.find("\tat ", at + 4)) {
    const size_t end = trace.find('\n', at);
    std::string frame = trace.substr(at + 4, end == std::string::npos ? end : end - at - 4);
    const size_t open = frame.rfind('(');
    if (open != std::string::npos && frame.back() == ')')
      frame = frame.substr(open + 1, frame.size() - open - 2);
    if (frame != "native") return frame;
  }
  return {};
}

// The stack trace and the text of the value on top of the stack, which stays there. A
// page's value may throw while it is looked at (a getter): that is caught here.
void Describe(js_State* J, char* trace, size_t traceSize, char* message, size_t messageSize) {
  if (PAGE_SCRIPT_TRY(J)) {
    js_pop(J, 1);  // what the look threw; the value is on top again
    std::snprintf(message, messageSize, "an error that cannot be shown");
    return;
  }
  // Its trace first: taking its text turns the value into that text.
  if (js_isobject(J, -1) && js_hasproperty(J, -1, "stackTrace")) {
    std::snprintf(trace, traceSize, "%s", js_trystring(J, -1, ""));
    js_pop(J, 1);
  }
  std::snprintf(message, messageSize, "%s", js_trystring(J, -1, "an error"));
  js_endtry(J);
}

}  // namespace

// Marks a callback as running for as long as it lives: the outermost one, or one that
// starts while the script around it waits for the host, timed on its own until it ends.
class ScriptEngine::Timed {
 public:
  Timed(ScriptEngine& engine, const std::string& what) : engine_(engine) {
    const bool outermost = engine_.depth_++ == 0;
    if (outermost) engine_.refused_ = false;
    std::lock_guard lock(engine_.runningMutex_);
    if (!outermost && engine_.outside_ == 0) return;
    timed_ = true;
    saved_ = engine_.running_;
    savedOutside_ = engine_.outside_;
    savedSince_ = engine_.outsideSince_;
    engine_.running_ = RunningScript{what, std::chrono::steady_clock::now()};
    engine_.outside_ = 0;
  }
  ~Timed() {
    --engine_.depth_;
    if (!timed_) return;
    std::lock_guard lock(engine_.runningMutex_);
    engine_.running_ = saved_;
    engine_.outside_ = savedOutside_;
    engine_.outsideSince_ = savedSince_;
  }
  Timed(const Timed&) = delete;
  Timed& operator=(const Timed&) = delete;

 private:
  ScriptEngine& engine_;
  bool timed_ = false;
  std::optional<RunningScript> saved_;
  int savedOutside_ = 0;
  std::chrono::steady_clock::time_point savedSince_{};
};

ScriptEngine::Outside::Outside(ScriptEngine& engine) : engine_(engine) {
  std::lock_guard lock(engine_.runningMutex_);
  if (engine_.outside_++ == 0) engine_.outsideSince_ = std::chrono::steady_clock::now();
}

ScriptEngine::Outside::~Outside() {
  std::lock_guard lock(engine_.runningMutex_);
  if (--engine_.outside_ == 0 && engine_.running_)
    engine_.running_->since += std::chrono::steady_clock::now() - engine_.outsideSince_;
}

void* ScriptEngine::Allocate(void* selfPointer, void* ptr, int size) {
  auto* self = static_cast<ScriptEngine*>(selfPointer);
  const size_t old = ptr != nullptr ? malloc_usable_size(ptr) : 0;
  if (size <= 0) {
    self->used_ -= old;
    std::free(ptr);
    return nullptr;
  }
  const size_t wanted = static_cast<size_t>(size);
  const size_t used = self->used_.load();
  if (wanted > old && wanted - old > self->limit_ - std::min(used, self->limit_)) {
    self->refused_ = true;
    return nullptr;  // mujs raises "out of memory" in the script that asked
  }
  void* block = std::realloc(ptr, wanted);
  if (block == nullptr) {
    self->refused_ = true;
    return nullptr;
  }
  self->used_ += malloc_usable_size(block);
  self->used_ -= old;
  return block;
}

ScriptEngine::ScriptEngine(std::string fileName, std::function<void(const std::string&)> report,
                           size_t memory)
    : limit_(memory),
      J_(js_newstate(&ScriptEngine::Allocate, this, 0)),
      fileName_(std::move(fileName)),
      report_(std::move(report)) {
  js_setreport(J_, [](js_State*, const char*) {});  // warnings are not the page's errors
}

ScriptEngine::~ScriptEngine() {
  js_freestate(J_);
}

std::optional<RunningScript> ScriptEngine::Running() const {
  std::lock_guard lock(runningMutex_);
  if (outside_ > 0) return std::nullopt;
  return running_;
}

void ScriptEngine::ReportTop() {
  char trace[512] = {};
  char message[512] = {};
  Describe(J_, trace, sizeof trace, message, sizeof message);
  js_pop(J_, 1);
  const std::string where = WhereFrom(trace);
  // A syntax error names its place itself.
  if (where.empty() || std::string_view(message).find(fileName_ + ":") != std::string_view::npos) {
    report_(message);
  } else {
    report_(where + ": " + message);
  }
}

void ScriptEngine::Collect() {
  js_gc(J_, 0);
  usedAtCollect_ = used_.load();
}

void ScriptEngine::AfterCallback(const std::string& what) {
  if (depth_ > 0) return;
  // mujs collects by the count of its objects; a few large strings would otherwise fill
  // the budget with garbage before it looks.
  if (!refused_) {
    if (used_.load() > usedAtCollect_ + limit_ / 8) Collect();
    return;
  }
  refused_ = false;
  ++outOfMemory_;
  report_(what + " ran out of the memory a page may take (" + std::to_string(limit_ >> 20) +
          " MB) and was stopped; the page goes on");
  Collect();
}

bool ScriptEngine::Run(const std::string& source, int line) {
  const std::string what = "the script at " + fileName_ + ":" + std::to_string(line);
  bool ok = true;
  {
    const Timed timed(*this, what);
    if (js_ploadstring(J_, fileName_.c_str(), AtLine(source, line).c_str()) != 0) {
      ReportTop();
      ok = false;
    } else {
      js_pushundefined(J_);
      if (js_pcall(J_, 0) != 0) {
        ReportTop();
        ok = false;
      } else {
        js_pop(J_, 1);
      }
    }
  }
  AfterCallback(what);
  return ok;
}

std::string ScriptEngine::CompileHandler(const std::string& source, int line) {
  const std::string text = AtLine("(function (event) {" + source + "\n})", line);
  const std::string what = "the handler at " + fileName_ + ":" + std::to_string(line);
  std::string key;
  {
    const Timed timed(*this, what);
    if (js_ploadstring(J_, fileName_.c_str(), text.c_str()) != 0) {
      ReportTop();
    } else {
      js_pushundefined(J_);
      if (js_pcall(J_, 0) != 0) {
        ReportTop();
      } else {
        key = Hold();
      }
    }
  }
  AfterCallback(what);
  return key;
}

bool ScriptEngine::Call(const std::string& key, const std::string& thisKey,
                        const std::string& what) {
  js_getregistry(J_, key.c_str());
  if (!js_iscallable(J_, -1)) {
    js_pop(J_, 1);
    return false;
  }
  if (thisKey.empty()) {
    js_pushundefined(J_);
  } else {
    js_getregistry(J_, thisKey.c_str());
  }
  bool ok = true;
  {
    const Timed timed(*this, what);
    if (js_pcall(J_, 0) != 0) {
      ReportTop();
      ok = false;
    } else {
      js_pop(J_, 1);
    }
  }
  AfterCallback(what);
  return ok;
}

bool ScriptEngine::CallMember(const std::string& key, const char* name, const std::string& what) {
  if (callMember_.empty()) {
    // Reading the member may run a page's getter: all of it runs inside the call.
    if (js_ploadstring(J_, "(host)",
                       "(function (o, n) { var f = o[n];"
                       " if (typeof f === 'function') { f.call(o); return true; }"
                       " return false; })") != 0) {
      ReportTop();
      return false;
    }
    js_pushundefined(J_);
    if (js_pcall(J_, 0) != 0) {
      ReportTop();
      return false;
    }
    callMember_ = Hold();
  }
  js_getregistry(J_, callMember_.c_str());
  js_pushundefined(J_);
  if (key.empty()) {
    js_pushglobal(J_);
  } else {
    js_getregistry(J_, key.c_str());
  }
  js_pushstring(J_, name);
  bool called = false;
  {
    const Timed timed(*this, what);
    if (js_pcall(J_, 2) != 0) {
      ReportTop();
    } else {
      called = js_toboolean(J_, -1) != 0;
      js_pop(J_, 1);
    }
  }
  AfterCallback(what);
  return called;
}

std::string ScriptEngine::Hold() {
  // js_ref names an object by its address, so two holds of one function would share a
  // key and the first Forget would drop it for both.
  std::string key = "velmora:" + std::to_string(nextKey_++);
  js_setregistry(J_, key.c_str());
  return key;
}

void ScriptEngine::Forget(const std::string& key) {
  js_delregistry(J_, key.c_str());
}

void ThrowScriptError(js_State* J, const char* message) {
  js_newerror(J, message);
  js_throw(J);
}

}  // namespace host::html
