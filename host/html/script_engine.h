// The page's JavaScript interpreter (mujs): scripts and handlers of one page file, run so
// that an uncaught error is reported with the file and line and the page goes on, as a
// browser's does. mujs reports errors by longjmp: code called from scripts raises them
// only where no C++ object with a destructor is alive (see ThrowScriptError).
#pragma once

#include <csetjmp>
#include <functional>
#include <string>

struct js_State;

namespace host::html {

class ScriptEngine {
 public:
  // report: one line for each uncaught error ("page.html:12: TypeError: ...").
  ScriptEngine(std::string fileName, std::function<void(const std::string&)> report);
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
  // empty); false when it threw (reported).
  bool Call(const std::string& key, const std::string& thisKey = {});
  // Calls the member name of the object held under key (empty: the global object), if it
  // is a function, with that object as this; false when it is none or threw (reported).
  bool CallMember(const std::string& key, const char* name);
  // Holds the value on top of the stack (popped) under a new key; forgets a key.
  std::string Hold();
  void Forget(const std::string& key);

  // Reports the error on top of the stack and pops it.
  void ReportTop();

 private:
  js_State* J_;
  std::string fileName_;
  std::function<void(const std::string&)> report_;
  std::string callMember_;  // the helper that CallMember runs
};

// mujs's js_try for C++ (its macro hands setjmp a void*). Returns nonzero, with what was
// thrown on top of the stack, when something threw after it; js_endtry ends it. Locals of
// the calling function that change after it must not be relied on once it returns nonzero.
#define PAGE_SCRIPT_TRY(J) setjmp(*static_cast<jmp_buf*>(js_savetry(J)))

// Raises a JavaScript Error with message. Call it only from a function that scripts call,
// with no C++ object alive on the way back to the interpreter.
[[noreturn]] void ThrowScriptError(js_State* J, const char* message);

}  // namespace host::html
