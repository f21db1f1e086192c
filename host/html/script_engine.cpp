#include "host/html/script_engine.h"

#include <mujs.h>

#include <cstdio>
#include <string_view>

namespace host::html {
namespace {

// Lines before the text, so that the interpreter's line numbers are the file's.
std::string AtLine(const std::string& text, int line) {
  return std::string(static_cast<size_t>(line > 1 ? line - 1 : 0), '\n') + text;
}

// "page.html:12" from a stack trace ("\n\tat f (page.html:12)\n\tat page.html:14").
std::string WhereFrom(const std::string& trace) {
  const size_t at = trace.find("\tat ");
  if (at == std::string::npos) return {};
  size_t end = trace.find('\n', at);
  std::string frame = trace.substr(at + 4, end == std::string::npos ? end : end - at - 4);
  const size_t open = frame.rfind('(');
  if (open != std::string::npos && frame.back() == ')')
    frame = frame.substr(open + 1, frame.size() - open - 2);
  return frame;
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

ScriptEngine::ScriptEngine(std::string fileName, std::function<void(const std::string&)> report)
    : J_(js_newstate(nullptr, nullptr, 0)),
      fileName_(std::move(fileName)),
      report_(std::move(report)) {
  js_setreport(J_, [](js_State*, const char*) {});  // warnings are not the page's errors
}

ScriptEngine::~ScriptEngine() {
  js_freestate(J_);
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

bool ScriptEngine::Run(const std::string& source, int line) {
  if (js_ploadstring(J_, fileName_.c_str(), AtLine(source, line).c_str()) != 0) {
    ReportTop();
    return false;
  }
  js_pushundefined(J_);
  if (js_pcall(J_, 0) != 0) {
    ReportTop();
    return false;
  }
  js_pop(J_, 1);
  return true;
}

std::string ScriptEngine::CompileHandler(const std::string& source, int line) {
  const std::string text = AtLine("(function (event) {" + source + "\n})", line);
  if (js_ploadstring(J_, fileName_.c_str(), text.c_str()) != 0) {
    ReportTop();
    return {};
  }
  js_pushundefined(J_);
  if (js_pcall(J_, 0) != 0) {
    ReportTop();
    return {};
  }
  return Hold();
}

bool ScriptEngine::Call(const std::string& key, const std::string& thisKey) {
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
  if (js_pcall(J_, 0) != 0) {
    ReportTop();
    return false;
  }
  js_pop(J_, 1);
  return true;
}

bool ScriptEngine::CallMember(const std::string& key, const char* name) {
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
  if (js_pcall(J_, 2) != 0) {
    ReportTop();
    return false;
  }
  const bool called = js_toboolean(J_, -1) != 0;
  js_pop(J_, 1);
  return called;
}

std::string ScriptEngine::Hold() {
  return js_ref(J_);
}

void ScriptEngine::Forget(const std::string& key) {
  js_unref(J_, key.c_str());
}

void ThrowScriptError(js_State* J, const char* message) {
  js_newerror(J, message);
  js_throw(J);
}

}  // namespace host::html
