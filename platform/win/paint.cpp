// Invalidation and painting: the update rectangle of each window, BeginPaint/EndPaint and
// the device-context provider that the GDI area installs.
#include <algorithm>
#include <atomic>

#include "platform/win/window_state.h"

using namespace platform::win;

namespace {

std::atomic<platform::DcForWindowFn> g_dcForWindow{nullptr};
std::atomic<platform::ReleaseDcFn> g_releaseDc{nullptr};

// Adds rect (clipped to the client area) to the window's update rectangle.
bool AddInvalidLocked(Window& w, const RECT* rect, bool erase) {
  RECT r = rect ? *rect : RECT{0, 0, w.width, w.height};
  r.left = std::max<LONG>(r.left, 0);
  r.top = std::max<LONG>(r.top, 0);
  r.right = std::min<LONG>(r.right, w.width);
  r.bottom = std::min<LONG>(r.bottom, w.height);
  if (r.left >= r.right || r.top >= r.bottom) return false;
  if (w.invalid) {
    w.invalidRect.left = std::min(w.invalidRect.left, r.left);
    w.invalidRect.top = std::min(w.invalidRect.top, r.top);
    w.invalidRect.right = std::max(w.invalidRect.right, r.right);
    w.invalidRect.bottom = std::max(w.invalidRect.bottom, r.bottom);
  } else {
    w.invalidRect = r;
  }
  w.invalid = true;
  w.erase = w.erase || erase;
  return true;
}

void CollectTreeLocked(System& sys, Window& w, std::vector<std::shared_ptr<MessageQueue>>* wake) {
  if (!(w.style & WS_VISIBLE)) return;
  if (AddInvalidLocked(w, nullptr, true)) wake->push_back(w.queue);
  for (HWND child : w.children) {
    if (Window* c = sys.FindLocked(child)) CollectTreeLocked(sys, *c, wake);
  }
}

}  // namespace

namespace platform::win {

void InvalidateTree(HWND hwnd) {
  std::vector<std::shared_ptr<MessageQueue>> wake;
  {
    System& sys = GetSystem();
    std::lock_guard lock(sys.mutex);
    if (Window* w = sys.FindLocked(hwnd)) CollectTreeLocked(sys, *w, &wake);
  }
  for (auto& queue : wake) WakeQueue(*queue);
}

}  // namespace platform::win

// InvalidateRect: adds to the update rectangle; WM_PAINT follows when the queue is empty.
BOOL InvalidateRect(HWND hwnd, LPCRECT rect, BOOL erase) {
  std::shared_ptr<MessageQueue> queue;
  {
    System& sys = GetSystem();
    std::lock_guard lock(sys.mutex);
    Window* w = sys.FindLocked(hwnd);
    if (!w) return FALSE;
    if (!AddInvalidLocked(*w, rect, erase != FALSE)) return TRUE;
    queue = w->queue;
  }
  WakeQueue(*queue);
  return TRUE;
}

// UpdateWindow: sends WM_PAINT now if the window is visible and has something to paint.
BOOL UpdateWindow(HWND hwnd) {
  bool paint = false;
  {
    System& sys = GetSystem();
    std::lock_guard lock(sys.mutex);
    Window* w = sys.FindLocked(hwnd);
    if (!w) return FALSE;
    paint = w->invalid && sys.IsVisibleLocked(*w);
  }
  if (paint) SendMessageA(hwnd, WM_PAINT, 0, 0);
  return TRUE;
}

// BeginPaint: takes the update rectangle (validating the window) and the window's DC;
// WM_ERASEBKGND first when the invalidation asked for erasing.
HDC BeginPaint(HWND hwnd, PAINTSTRUCT* ps) {
  if (!ps) return nullptr;
  *ps = PAINTSTRUCT{};
  bool erase = false;
  {
    System& sys = GetSystem();
    std::lock_guard lock(sys.mutex);
    Window* w = sys.FindLocked(hwnd);
    if (!w) return nullptr;
    if (w->invalid) ps->rcPaint = w->invalidRect;
    erase = w->erase;
    w->invalid = false;
    w->erase = false;
  }
  platform::DcForWindowFn provider = g_dcForWindow.load();
  ps->hdc = provider ? provider(hwnd) : nullptr;
  if (erase) {
    ps->fErase = SendMessageA(hwnd, WM_ERASEBKGND, reinterpret_cast<WPARAM>(ps->hdc), 0) == 0;
  }
  return ps->hdc;
}

// EndPaint: hands the DC of BeginPaint back.
BOOL EndPaint(HWND hwnd, const PAINTSTRUCT* ps) {
  if (!ps) return FALSE;
  platform::ReleaseDcFn release = g_releaseDc.load();
  if (ps->hdc && release) release(hwnd, ps->hdc);
  return TRUE;
}

namespace platform {

WindowDcProvider GetWindowDcProvider() {
  return {g_dcForWindow.load(), g_releaseDc.load()};
}

void SetWindowDcProvider(DcForWindowFn dcForWindow, ReleaseDcFn releaseDc) {
  g_dcForWindow.store(dcForWindow);
  g_releaseDc.store(releaseDc);
}

}  // namespace platform
