/*
 * Picks the full-screen view out of the top-level windows by its rectangle, and posts it an Escape
 * key press.
 */
#include "host/full_screen.h"

#include "platform/win/window.h"

namespace host {

HWND FindFullScreenView(const Page& page) {
  HWND found = nullptr;
  const int width = GetSystemMetrics(SM_CXSCREEN);
  const int height = GetSystemMetrics(SM_CYSCREEN);
  for (HWND hwnd : platform::TopLevelWindows()) {
    RECT r{};
    if (hwnd == page.hwnd() || !IsWindowVisible(hwnd) || !GetWindowRect(hwnd, &r)) continue;
    // The newest shown window that covers the screen.
    if (r.left == 0 && r.top == 0 && r.right == width && r.bottom == height) found = hwnd;
  }
  return found;
}

void PressEscape(HWND view) {
  if (view == nullptr) return;
  // Posted, not sent: the keys go through the queue that the view's modal loop reads.
  PostMessageA(view, WM_KEYDOWN, VK_ESCAPE, 0);
  PostMessageA(view, WM_KEYUP, VK_ESCAPE, 0);
}

}  // namespace host
