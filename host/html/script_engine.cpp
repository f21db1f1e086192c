#include "host/html/script_engine.h"

#include <mujs.h>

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
  // Its trace first: taking its text turns the value into that text.
  std::string where;
  if (js_isobject(J_, -1) && js_hasproperty(J_, -1, "stackTrace")) {
    where = WhereFrom(js_trystring(J_, -1, ""));
    js_pop(J_, 1);
  }
  std::string message = js_trystring(J_, -1, "an error");
  js_pop(J_, 1);
  // A syntax error names its place itself.
  if (where.empty() || message.find(fileName_ + ":") != std::string::npos) {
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
  js_getregistry(J_, key.c_str());
  js_getproperty(J_, -1, name);
  if (!js_iscallable(J_, -1)) {
    js_pop(J_, 2);
    return false;
  }
  js_rot2(J_);  // the function, then the object as this
  if (js_pcall(J_, 0) != 0) {
    ReportTop();
    return false;
  }
  js_pop(J_, 1);
  return true;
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
