// The registry of windows, window procedure calls, surfaces and the top-level observer.
#include "platform/win/window_state.h"

#include <algorithm>
#include <new>

namespace platform::win {

// Keeps the process-wide table of windows, calls their procedures and manages the memory behind
// their pixels. Lookups run under the System mutex and yield either a raw pointer, good only while
// that mutex is held, or a shared pointer that outlives it. A Surface has its own recursive mutex;
// a resize or placement first draws what is held back, then copies the pixels, retires the old
// memory and switches over.
System& GetSystem() {
  // Never destroyed: windows may still be touched by thread-exit code after main returns.
  static System* system = new System;
  return *system;
}

Window* System::FindLocked(HWND hwnd) const {
  auto it = windows.find(FromHandle(hwnd));
  return it == windows.end() ? nullptr : it->second.get();
}

// Walks up the parents, so one hidden ancestor hides the window. A parent handle that is no longer
// registered ends the walk just as a null parent does.
bool System::IsVisibleLocked(const Window& window) const {
  const Window* w = &window;
  while (w) {
    if (!(w->style & WS_VISIBLE)) return false;
    w = w->parent ? FindLocked(w->parent) : nullptr;
  }
  return true;
}

std::shared_ptr<Window> LookupWindow(HWND hwnd) {
  System& sys = GetSystem();
  std::lock_guard lock(sys.mutex);
  auto it = sys.windows.find(FromHandle(hwnd));
  return it == sys.windows.end() ? nullptr : it->second;
}

LRESULT CallProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  WNDPROC proc = nullptr;
  {
    System& sys = GetSystem();
    std::lock_guard lock(sys.mutex);
    // Copied so that the lock is gone before the call: System::mutex is not recursive, and a
    // procedure that looks up a window would block on it.
    if (Window* w = sys.FindLocked(hwnd)) proc = w->proc;
  }
  return proc ? proc(hwnd, message, wParam, lParam) : 0;
}

void Surface::RetireLocked() {
  if (lockDepth == 0) return;
  if (placed.owner) retired.push_back(placed.owner);
  // Moving the vector keeps its buffer at the same address, so views already handed out still
  // point at valid pixels.
  if (!own.empty()) retired.push_back(std::make_shared<std::vector<uint32_t>>(std::move(own)));
}

void Surface::Resize(int newWidth, int newHeight) {
  std::lock_guard lock(mutex);
  if (newWidth == width && newHeight == height) return;
  // The held-back rectangle and its row flags refer to the old size, so they must be used up
  // before it changes.
  DrawAllDeferred();
  std::vector<uint32_t> next;
  try {
    next.assign(static_cast<size_t>(newWidth) * static_cast<size_t>(newHeight), 0u);
  } catch (const std::bad_alloc&) {
    // Out of memory: an empty surface is a defined state; drawing into it does nothing.
    newWidth = 0;
    newHeight = 0;
  }
  const int rows = std::min(height, newHeight);
  const int cols = std::min(width, newWidth);
  // From 4x3 to 6x2, two rows of 4 pixels are copied; row 1 goes from offset 4 to offset 6.
  for (int y = 0; y < rows; ++y) {
    std::copy_n(pixels + static_cast<ptrdiff_t>(y) * width, cols,
                next.begin() + static_cast<ptrdiff_t>(y) * newWidth);
  }
  RetireLocked();
  own = std::move(next);
  placed = {};
  pixels = own.empty() ? nullptr : own.data();
  width = newWidth;
  height = newHeight;
  damage = RECT{0, 0, width, height};
  generation.fetch_add(1, std::memory_order_relaxed);
}

void Surface::Place(SurfaceMemory memory) {
  DrawAllDeferred();
  const size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
  if (pixels != nullptr) std::copy_n(pixels, count, memory.pixels);
  RetireLocked();
  own = {};
  placed = std::move(memory);
  pixels = count == 0 ? nullptr : placed.pixels;
}

void Surface::Damage(const RECT& r) {
  const RECT c{std::max<LONG>(r.left, 0), std::max<LONG>(r.top, 0), std::min<LONG>(r.right, width),
               std::min<LONG>(r.bottom, height)};
  if (c.left >= c.right || c.top >= c.bottom) return;
  // Empty damage is replaced, not united, or its zero corner would stretch the box to the origin.
  if (damage.left >= damage.right || damage.top >= damage.bottom) {
    damage = c;
    return;
  }
  damage = RECT{std::min(damage.left, c.left), std::min(damage.top, c.top),
                std::max(damage.right, c.right), std::max(damage.bottom, c.bottom)};
}

// Draws runs of undrawn rows. With rows 10 to 20 held, row 14 drawn and 12 to 18 asked for, it
// draws 12 to 14 and 15 to 18 (ends exclusive). An area narrower than the held rectangle leaves
// its rows unmarked, so they are drawn again later.
void Surface::DrawDeferred(const RECT& area) {
  if (!deferred) return;
  const RECT& held = deferredRect;
  const long left = std::max<long>(area.left, held.left);
  const long right = std::min<long>(area.right, held.right);
  const long from = std::max<long>(area.top, held.top);
  const long to = std::min<long>(area.bottom, held.bottom);
  if (left >= right || from >= to) return;
  const bool wholeRows = left == held.left && right == held.right;
  const SurfaceView view{pixels, width, height, width};
  for (long y = from; y < to;) {
    if (deferredRowsDrawn[static_cast<size_t>(y - held.top)] != 0) {
      ++y;
      continue;
    }
    long end = y + 1;
    while (end < to && deferredRowsDrawn[static_cast<size_t>(end - held.top)] == 0) ++end;
    deferred->Draw(view, RECT{static_cast<LONG>(left), static_cast<LONG>(y),
                              static_cast<LONG>(right), static_cast<LONG>(end)});
    if (wholeRows) {
      std::fill(deferredRowsDrawn.begin() + (y - held.top),
                deferredRowsDrawn.begin() + (end - held.top), uint8_t{1});
      deferredRowsLeft -= end - y;
    }
    y = end;
  }
  if (deferredRowsLeft <= 0) deferred.reset();
}

namespace {

std::mutex& ObserverMutex() {
  static std::mutex* mutex = new std::mutex;
  return *mutex;
}

std::shared_ptr<const TopLevelObserver>& ObserverSlot() {
  static auto* slot = new std::shared_ptr<const TopLevelObserver>;
  return *slot;
}

}  // namespace

void NotifyTopLevel(HWND hwnd, TopLevelEvent event) {
  std::shared_ptr<const TopLevelObserver> observer;
  {
    std::lock_guard lock(ObserverMutex());
    // The shared copy keeps the observer alive if it is replaced during the call, so a replaced
    // observer may still be running after SetTopLevelObserver returns.
    observer = ObserverSlot();
  }
  if (observer && *observer) (*observer)(hwnd, event);
}

}  // namespace platform::win

namespace platform {

TopLevelObserver SetTopLevelObserver(TopLevelObserver observer) {
  std::shared_ptr<const TopLevelObserver> next;
  if (observer) next = std::make_shared<const TopLevelObserver>(std::move(observer));
  std::lock_guard lock(win::ObserverMutex());
  std::shared_ptr<const TopLevelObserver> previous = std::move(win::ObserverSlot());
  win::ObserverSlot() = std::move(next);
  // Copied, not moved out, because a notification in progress may share it.
  return previous ? *previous : TopLevelObserver{};
}

}  // namespace platform
