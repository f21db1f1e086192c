// The test container: a top-level page window on which tests site child windows at
// rectangles, and a message pump that runs until a condition holds or a deadline passes.
// A PageWindow belongs to the thread that made it; use it from that thread only.
#pragma once

#include <functional>
#include <string>

#include "platform/win/window.h"

namespace velmora::test {

class PageWindow {
 public:
  // A visible page of the given client size at (0, 0) of the screen.
  explicit PageWindow(int width = 800, int height = 600, const char* title = "Velmora test page");
  ~PageWindow();
  PageWindow(const PageWindow&) = delete;
  PageWindow& operator=(const PageWindow&) = delete;

  HWND hwnd() const { return hwnd_; }

  // Creates a child window of a registered class at rect; null when creation fails.
  HWND SiteWindow(const char* className, const RECT& rect, DWORD style = WS_CHILD | WS_VISIBLE,
                  int id = 0, LPVOID param = nullptr);
  // Moves an existing window onto the page at rect.
  bool Site(HWND child, const RECT& rect);

  // Runs the thread's messages until pred() holds or timeoutMs passes; pred()'s last value.
  bool PumpUntil(const std::function<bool()>& pred, DWORD timeoutMs = 5000);
  // Runs every message that is waiting now, without waiting for more.
  void PumpPending();

  // The window class of every page.
  static const char* ClassName();

 private:
  HWND hwnd_ = nullptr;
};

}  // namespace velmora::test
