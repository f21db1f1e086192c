// Test helper: a window class whose procedure records every message it gets, and a hook
// through which a test decides the answer to chosen messages. Sequences print by name.
#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "platform/win/window.h"

namespace velmora::test {

// Records window messages as they reach a window procedure and lets a test answer them first. A
// window from MakeLogged uses LoggingProc, which adds each message to the shared MessageLog, then
// asks the installed hook, and falls back to DefWindowProcA when the hook gives no answer. Tests
// run the queue with DrainMessages or a pump and read the result with Take, which empties the log,
// or Count, which leaves it. One mutex guards both log and hook, since windows on several threads
// write here.
struct Logged {
  HWND hwnd = nullptr;
  UINT msg = 0;
  WPARAM wParam = 0;
  LPARAM lParam = 0;
  // Equality ignores wParam and lParam, so two posts of one message to one window compare equal; a
  // test that cares about the parameters must compare them itself.
  bool operator==(const Logged& o) const { return hwnd == o.hwnd && msg == o.msg; }
};

inline std::string MessageName(UINT msg) {
  static const std::map<UINT, const char*> names = {{WM_CREATE, "WM_CREATE"},
                                                    {WM_DESTROY, "WM_DESTROY"},
                                                    {WM_MOVE, "WM_MOVE"},
                                                    {WM_SIZE, "WM_SIZE"},
                                                    {WM_SETFOCUS, "WM_SETFOCUS"},
                                                    {WM_KILLFOCUS, "WM_KILLFOCUS"},
                                                    {WM_ENABLE, "WM_ENABLE"},
                                                    {WM_SETTEXT, "WM_SETTEXT"},
                                                    {WM_PAINT, "WM_PAINT"},
                                                    {WM_CLOSE, "WM_CLOSE"},
                                                    {WM_ERASEBKGND, "WM_ERASEBKGND"},
                                                    {WM_SHOWWINDOW, "WM_SHOWWINDOW"},
                                                    {WM_NCCREATE, "WM_NCCREATE"},
                                                    {WM_NCDESTROY, "WM_NCDESTROY"},
                                                    {WM_TIMER, "WM_TIMER"},
                                                    {WM_KEYDOWN, "WM_KEYDOWN"},
                                                    {WM_CHAR, "WM_CHAR"},
                                                    {WM_COMMAND, "WM_COMMAND"}};
  auto it = names.find(msg);
  return it != names.end() ? it->second : "0x" + std::to_string(msg);
}

inline std::ostream& operator<<(std::ostream& os, const Logged& l) {
  return os << MessageName(l.msg) << "@" << l.hwnd;
}

// The log and the hook are process-wide, like the windows whose messages they record.
class MessageLog {
 public:
  using Hook = std::function<std::optional<LRESULT>(HWND, UINT, WPARAM, LPARAM)>;

  // Allocated on first use and not deleted, so a window destroyed late, even while its thread is
  // ending, still has a log to write to.
  static MessageLog& Get() {
    static auto* log = new MessageLog;
    return *log;
  }

  void Add(const Logged& entry) {
    std::lock_guard lock(mutex_);
    entries_.push_back(entry);
  }
  std::vector<Logged> Take() {
    std::lock_guard lock(mutex_);
    std::vector<Logged> out;
    // The swap happens under the lock, so an entry added by another thread is either in this
    // result or left for the next call.
    out.swap(entries_);
    return out;
  }
  // Only the messages of the given kinds, in order.
  std::vector<Logged> Take(const std::vector<UINT>& kinds) {
    std::vector<Logged> out;
    // Take() locks the mutex itself, so it must not be held here. It also empties the whole log:
    // messages of kinds not asked for are lost.
    for (const Logged& l : Take()) {
      for (UINT k : kinds) {
        if (l.msg == k) out.push_back(l);
      }
    }
    return out;
  }
  // A null hwnd counts the message for all windows. Nothing is removed, so this can be polled as a
  // pump condition.
  size_t Count(UINT msg, HWND hwnd = nullptr) {
    std::lock_guard lock(mutex_);
    size_t n = 0;
    for (const Logged& l : entries_) n += l.msg == msg && (!hwnd || l.hwnd == hwnd);
    return n;
  }
  void SetHook(Hook hook) {
    std::lock_guard lock(mutex_);
    hook_ = std::move(hook);
  }
  Hook hook() {
    // Returns a copy so that the hook runs with the mutex free; a hook that sends another message
    // re-enters LoggingProc, which would otherwise deadlock in Add.
    std::lock_guard lock(mutex_);
    return hook_;
  }

 private:
  std::mutex mutex_;
  std::vector<Logged> entries_;
  Hook hook_;
};

inline LRESULT CALLBACK LoggingProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  // Logged before the hook is asked, so answered messages show up too, and a message sent while
  // handling this one comes after it in the log.
  MessageLog::Get().Add(Logged{hwnd, msg, wParam, lParam});
  if (auto hook = MessageLog::Get().hook()) {
    // The test is on the optional, not on its value: an answer of 0 still counts and keeps
    // DefWindowProcA from running.
    if (std::optional<LRESULT> answer = hook(hwnd, msg, wParam, lParam)) return *answer;
  }
  return DefWindowProcA(hwnd, msg, wParam, lParam);
}

inline const char* LoggingClass() {
  // The static initializer registers the class once per process, whichever thread comes first.
  static const bool registered = [] {
    WNDCLASSA wc{};
    wc.lpfnWndProc = LoggingProc;
    wc.lpszClassName = "VelmoraLogging";
    wc.cbWndExtra = static_cast<int>(2 * sizeof(LONG_PTR));
    return RegisterClassA(&wc) != 0;
  }();
  (void)registered;
  return "VelmoraLogging";
}

inline HWND MakeLogged(HWND parent, int x, int y, int w, int h, DWORD style = WS_VISIBLE,
                       int id = 0) {
  // With a parent the window becomes a child, and the HMENU argument is then read as its child id.
  if (parent) style |= WS_CHILD;
  return CreateWindowExA(0, LoggingClass(), "logged", style, x, y, w, h, parent,
                         reinterpret_cast<HMENU>(static_cast<intptr_t>(id)), nullptr, nullptr);
}

// Runs every message waiting now.
inline void DrainMessages() {
  MSG msg;
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
}

}  // namespace velmora::test
