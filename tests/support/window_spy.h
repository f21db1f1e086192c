// Watches chosen windows of the test's thread: each message they get is recorded as
// "name:MESSAGE" and then handed to the window's own procedure, and a test may look at the
// state of the moment through a hook. Sequences compare as lists of names and print as such.
// One spy at a time; the windows' own procedures are put back when it goes.
#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "platform/vfw/capture.h"
#include "platform/win/window.h"

namespace velmora::test {

inline std::string SpyMessageName(UINT msg) {
  static const std::map<UINT, const char*> names = {
      {WM_DESTROY, "WM_DESTROY"},
      {WM_SIZE, "WM_SIZE"},
      {WM_PAINT, "WM_PAINT"},
      {WM_SHOWWINDOW, "WM_SHOWWINDOW"},
      {WM_TIMER, "WM_TIMER"},
      {WM_CAP_SET_CALLBACK_VIDEOSTREAM, "WM_CAP_SET_CALLBACK_VIDEOSTREAM"},
      {WM_CAP_DRIVER_CONNECT, "WM_CAP_DRIVER_CONNECT"},
      {WM_CAP_DRIVER_DISCONNECT, "WM_CAP_DRIVER_DISCONNECT"},
      {WM_CAP_GET_VIDEOFORMAT, "WM_CAP_GET_VIDEOFORMAT"},
      {WM_CAP_SET_VIDEOFORMAT, "WM_CAP_SET_VIDEOFORMAT"},
      {WM_CAP_SEQUENCE_NOFILE, "WM_CAP_SEQUENCE_NOFILE"},
      {WM_CAP_SET_SEQUENCE_SETUP, "WM_CAP_SET_SEQUENCE_SETUP"},
      {WM_CAP_GET_SEQUENCE_SETUP, "WM_CAP_GET_SEQUENCE_SETUP"},
      {WM_CAP_STOP, "WM_CAP_STOP"},
      {WM_CAP_ABORT, "WM_CAP_ABORT"},
  };
  const auto it = names.find(msg);
  return it != names.end() ? it->second : "0x" + std::to_string(msg);
}

class WindowSpy {
 public:
  // Called before the window's own procedure sees the message.
  using Hook = std::function<void(const std::string& window, UINT msg, WPARAM, LPARAM)>;

  WindowSpy() { Current() = this; }
  ~WindowSpy() {
    for (const auto& [hwnd, watched] : windows_) {
      if (IsWindow(hwnd)) {
        SetWindowLongPtrA(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(watched.original));
      }
    }
    Current() = nullptr;
  }
  WindowSpy(const WindowSpy&) = delete;
  WindowSpy& operator=(const WindowSpy&) = delete;

  void Watch(HWND hwnd, const std::string& name) {
    const auto original = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrA(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&Proc)));
    std::lock_guard lock(mutex_);
    windows_[hwnd] = Watched{name, original};
  }
  void SetHook(Hook hook) { hook_ = std::move(hook); }

  // The messages of the given kinds recorded since the last Take, in order.
  std::vector<std::string> Take(const std::set<UINT>& kinds) {
    std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    for (const auto& [name, msg] : log_) {
      if (kinds.count(msg) != 0) out.push_back(name + ":" + SpyMessageName(msg));
    }
    log_.clear();
    return out;
  }

 private:
  struct Watched {
    std::string name;
    WNDPROC original = nullptr;
  };

  static WindowSpy*& Current() {
    static WindowSpy* current = nullptr;
    return current;
  }

  static LRESULT CALLBACK Proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    WindowSpy* spy = Current();
    Watched watched;
    {
      std::lock_guard lock(spy->mutex_);
      watched = spy->windows_.at(hwnd);
      spy->log_.emplace_back(watched.name, msg);
    }
    if (spy->hook_) spy->hook_(watched.name, msg, wParam, lParam);
    return CallWindowProcA(watched.original, hwnd, msg, wParam, lParam);
  }

  std::mutex mutex_;
  std::map<HWND, Watched> windows_;
  std::vector<std::pair<std::string, UINT>> log_;
  Hook hook_;
};

}  // namespace velmora::test
