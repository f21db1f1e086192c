/*
 * Makes a real top-level window for tests to put child windows on. The constructor registers the
 * window class before it creates the window, and the handle it stores is the parent for both ways
 * of siting a child. PumpPending takes messages for the whole thread, so the children's are
 * dispatched along with the page's.
 */
#include "tests/support/page_window.h"

#include <stdexcept>

namespace velmora::test {
namespace {

LRESULT CALLBACK PageProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  return DefWindowProcA(hwnd, msg, wParam, lParam);
}

void RegisterPageClass() {
  // Registered once per process; a second registration is refused, which is fine.
  static const bool registered = [] {
    WNDCLASSA wc{};
    wc.lpfnWndProc = PageProc;
    wc.lpszClassName = PageWindow::ClassName();
    return RegisterClassA(&wc) != 0;
  }();
  (void)registered;
}

}  // namespace

const char* PageWindow::ClassName() {
  return "VelmoraTestPage";
}

PageWindow::PageWindow(int width, int height, const char* title) {
  RegisterPageClass();
  hwnd_ = CreateWindowExA(0, ClassName(), title, WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, width,
                          height, nullptr, nullptr, nullptr, nullptr);
  if (!hwnd_) throw std::runtime_error("the test page window could not be created");
}

PageWindow::~PageWindow() {
  // The page may already be gone, since DefWindowProcA destroys a window on WM_CLOSE.
  if (IsWindow(hwnd_)) DestroyWindow(hwnd_);
}

HWND PageWindow::SiteWindow(const char* className, const RECT& rect, DWORD style, int id,
                            LPVOID param) {
  return CreateWindowExA(0, className, "", style | WS_CHILD, rect.left, rect.top,
                         rect.right - rect.left, rect.bottom - rect.top, hwnd_,
                         reinterpret_cast<HMENU>(static_cast<intptr_t>(id)), nullptr, param);
}

bool PageWindow::Site(HWND child, const RECT& rect) {
  if (!IsWindow(child)) return false;
  // SetParent answers null on failure, so the parent is read again and the child refused only if
  // it is still elsewhere.
  if (GetParent(child) != hwnd_ && !SetParent(child, hwnd_) && GetParent(child) != hwnd_) {
    return false;
  }
  // A rect of (10, 20, 110, 70) becomes position 10, 20 and size 100 by 50.
  return MoveWindow(child, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top,
                    TRUE) != FALSE;
}

bool PageWindow::PumpUntil(const std::function<bool()>& pred, DWORD timeoutMs) {
  return platform::PumpMessagesUntil(pred, timeoutMs);
}

void PageWindow::PumpPending() {
  MSG msg;
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
    if (msg.message == WM_QUIT) {
      // PeekMessageA has taken WM_QUIT off the queue, so it is posted again for an outer loop;
      // without the return this loop would keep fetching it.
      PostQuitMessage(static_cast<int>(msg.wParam));
      return;
    }
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
}

}  // namespace velmora::test
