// Internal state of the window system: the registry of live windows and classes, the
// per-thread message queues, and the window records behind HWND handles.
//
// Locking: System::mutex guards the registry and every mutable field of Window.
// MessageQueue::mutex guards its queue. When both are needed, System::mutex is taken
// first; no code takes System::mutex while it holds a queue's mutex. No lock is held
// while a window procedure, a timer procedure or an observer runs.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/win/deferred_drawing.h"
#include "platform/win/window.h"

namespace platform::win {

using Clock = std::chrono::steady_clock;

struct WindowClass {
  std::string name;
  ATOM atom = 0;
  WNDPROC proc = nullptr;
  int cbWndExtra = 0;
  HBRUSH background = nullptr;
  HINSTANCE instance = nullptr;
};

// The pixels of one window. Shared with SurfaceLock holders so that a lock taken just
// before the window goes away stays valid. Every field but generation is guarded by mutex.
struct Surface {
  std::recursive_mutex mutex;
  // The pixels: in the surface's own memory, or in memory placed by PlaceWindowSurface
  // (then own is empty). Null while the surface is empty.
  uint32_t* pixels = nullptr;
  std::vector<uint32_t> own;
  SurfaceMemory placed;
  int width = 0;
  int height = 0;
  // What was written since the damage was last taken, in the surface's coordinates.
  RECT damage{};
  std::atomic<uint64_t> generation{0};
  // Locks held now (all on one thread, the mutex being recursive). While any is held, a
  // resize or a placement on that same thread keeps the old memory here, so the holder's
  // view stays valid until its lock is released.
  int lockDepth = 0;
  std::vector<std::shared_ptr<void>> retired;
  // A drawing held back (DeferWindowDrawing): its rectangle clipped to the surface, and for
  // each of the rectangle's rows whether it has been drawn.
  std::shared_ptr<DeferredDrawing> deferred;
  RECT deferredRect{};
  std::vector<uint8_t> deferredRowsDrawn;
  long deferredRowsLeft = 0;

  // New size; the overlap is kept, new pixels are black. The surface goes back to memory
  // of its own.
  void Resize(int newWidth, int newHeight);
  // Moves the pixels into memory (of the surface's size); with mutex held.
  void Place(SurfaceMemory memory);
  // Adds r, clipped to the surface, to the damage; with mutex held.
  void Damage(const RECT& r);
  // Draws what the held-back drawing has inside area and is not drawn yet, and lets it go
  // once all is; with mutex held. Rows are counted drawn only when drawn whole.
  void DrawDeferred(const RECT& area);
  void DrawAllDeferred() { DrawDeferred(RECT{0, 0, width, height}); }

 private:
  // Keeps the memory in use now alive while a lock on this thread may still point into it.
  void RetireLocked();
};

struct Timer {
  HWND hwnd = nullptr;
  UINT_PTR id = 0;
  std::chrono::milliseconds period{0};
  TIMERPROC proc = nullptr;
  Clock::time_point due;
};

struct MessageQueue;

// A message sent from another thread, waiting for the owner thread to run it.
struct SentMessage {
  HWND hwnd = nullptr;
  UINT message = 0;
  WPARAM wParam = 0;
  LPARAM lParam = 0;
  std::function<LRESULT()> call;  // set: run this on the owner thread instead of the procedure
  std::shared_ptr<MessageQueue> sender;
  LRESULT result = 0;  // guarded by sender->mutex
  bool done = false;   // guarded by sender->mutex
};

// One per thread, created on first use. Lives as long as a window or a sender refers to
// it; marked dead when its thread ends.
struct MessageQueue {
  std::mutex mutex;
  std::condition_variable cv;
  // All guarded by mutex.
  std::deque<MSG> posted;
  std::deque<std::shared_ptr<SentMessage>> incoming;
  std::vector<Timer> timers;
  bool quit = false;
  int quitCode = 0;
  bool wake = false;  // something outside the lists changed (invalidation)
  bool dead = false;
  UINT_PTR nextThreadTimerId = 1;
  std::thread::id thread;  // the owner; fixed at creation
  // Owner thread only.
  HWND focus = nullptr;
};

struct Window {
  HWND handle = nullptr;
  std::shared_ptr<const WindowClass> cls;
  std::shared_ptr<MessageQueue> queue;  // the owner thread's queue; fixed at creation
  std::shared_ptr<Surface> surface;     // fixed at creation
  // Guarded by System::mutex.
  WNDPROC proc = nullptr;
  LONG_PTR userdata = 0;
  DWORD style = 0;
  DWORD exStyle = 0;
  LONG_PTR id = 0;
  std::string text;
  HWND parent = nullptr;
  std::vector<HWND> children;  // creation order
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  bool invalid = false;
  bool erase = false;
  RECT invalidRect{0, 0, 0, 0};
  bool destroying = false;
  std::vector<uint8_t> extra;  // cbWndExtra bytes
};

struct System {
  std::mutex mutex;
  // Keyed by handle value, which grows with every window: iteration is creation order.
  std::map<uintptr_t, std::shared_ptr<Window>> windows;
  std::map<std::string, std::shared_ptr<const WindowClass>> classes;  // lower-case name
  uintptr_t nextHandle = 0x10010;
  ATOM nextAtom = 0xC000;

  // Both with mutex held.
  Window* FindLocked(HWND hwnd) const;
  bool IsVisibleLocked(const Window& window) const;
};

System& GetSystem();

// The shared pointer of a live window, or null.
std::shared_ptr<Window> LookupWindow(HWND hwnd);

// The calling thread's queue, created on first use.
std::shared_ptr<MessageQueue> CurrentQueue();

// Whether the calling thread owns the window: its queue is the caller's, or the caller is
// that queue's thread in its exit phase (thread-local destructors still destroying windows).
bool IsOwnerThread(const Window& window);

// Calls the window's procedure on the calling thread.
LRESULT CallProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

// Runs call on the window's owner thread (directly when that is the calling thread) and
// returns its result; 0 when the window is gone or its thread has ended.
LRESULT RunOnOwnerThread(HWND hwnd, std::function<LRESULT()> call);

// Wakes the queue's thread if it waits for messages.
void WakeQueue(MessageQueue& queue);

// Removes everything queued for a window that is being destroyed: posted messages, timers.
void DropWindowFromQueue(MessageQueue& queue, HWND hwnd);

// Informs the top-level observer.
void NotifyTopLevel(HWND hwnd, TopLevelEvent event);

// Invalidates the whole client area of a window and of its visible descendants.
void InvalidateTree(HWND hwnd);

inline HWND ToHandle(uintptr_t value) {
  return reinterpret_cast<HWND>(value);
}
inline uintptr_t FromHandle(HWND hwnd) {
  return reinterpret_cast<uintptr_t>(hwnd);
}

}  // namespace platform::win
