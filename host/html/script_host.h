// What a page's scripts reach beyond the interpreter, given by the page host: message
// boxes, the console, the page's timers, and new controls by ProgID. Nothing else: a page
// reaches no files and no network but through the controls it creates.
#pragma once

#include <memory>
#include <string>

namespace host::html {

class ScriptEngine;
struct ControlSlot;

class ScriptHost {
 public:
  virtual ScriptEngine& engine() = 0;
  virtual void Alert(const std::string& utf8) = 0;
  virtual void Log(const std::string& utf8) = 0;
  // Calls the function held under key after ms (every ms when repeat); the host forgets
  // the key with the timer. The timer's id.
  virtual int StartTimer(const std::string& key, double ms, bool repeat) = 0;
  virtual void StopTimer(int id) = 0;
  // An unsited control of the class; null with the reason.
  virtual std::shared_ptr<ControlSlot> CreateByProgId(const std::string& progId,
                                                      std::string* why) = 0;

 protected:
  ~ScriptHost() = default;
};

}  // namespace host::html
