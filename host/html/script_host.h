// What a page's scripts reach beyond the interpreter, given by the page host: message
// boxes, the console, the page's timers, its document, document.write, and new controls
// by ProgID. Nothing else: a page reaches no files and no network but through the
// controls it creates, and those only as far as the person allows (control_gate.h).
#pragma once

#include <cstddef>
#include <memory>
#include <string>

namespace host::html {

class ScriptEngine;
class PageDom;
struct ControlSlot;

class ScriptHost {
 public:
  virtual ScriptEngine& engine() = 0;
  virtual PageDom& dom() = 0;
  virtual void Alert(const std::string& utf8) = 0;
  virtual void Log(const std::string& utf8) = 0;
  // What document.write gives.
  virtual void Write(const std::string& utf8) = 0;
  // Calls the function held under key after ms (every ms when repeat); the host forgets
  // the key with the timer. The timer's id, or 0 with the reason in error when the page
  // has as many timers waiting as it may.
  virtual int StartTimer(const std::string& key, double ms, bool repeat, char* error,
                         size_t errorSize) = 0;
  virtual void StopTimer(int id) = 0;
  // An unsited control of the class; null with the reason.
  virtual std::shared_ptr<ControlSlot> CreateByProgId(const std::string& progId,
                                                      std::string* why) = 0;

 protected:
  ~ScriptHost() = default;
};

}  // namespace host::html
