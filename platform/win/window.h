// Windows, messages and timers (user32's part that the control and its hosts use).
//
// A window is an object behind an HWND with a parent, children, a client rectangle, a
// window procedure, and a 32-bit XRGB pixel surface the size of its client area. Each
// window belongs to the thread that created it; that thread's message queue receives
// its posted messages and timers. SendMessage to a window of another thread runs the
// procedure on the owner thread and waits for it (running messages sent to the waiting
// thread meanwhile); so do ShowWindow, MoveWindow and SetWindowPos, so that WM_SIZE and
// the other notifications always reach a window on its own thread. A thread that the
// owner may be waiting for should use PostMessage, InvalidateRect and SurfaceLock only.
// DestroyWindow is refused (FALSE) on any thread but the owner's.
//
// GetMessage and PeekMessage take, in this order: messages sent from other threads (run,
// not returned), posted messages, WM_QUIT, WM_PAINT for a visible invalid window, and
// WM_TIMER for a due timer. A timer yields at most one WM_TIMER per read; the next one is
// due a period after that read. A window has no frame: its client area is the whole window.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/win/types.h"

// Messages.
#define WM_NULL 0x0000
#define WM_CREATE 0x0001
#define WM_DESTROY 0x0002
#define WM_MOVE 0x0003
#define WM_SIZE 0x0005
#define WM_ACTIVATE 0x0006
#define WM_SETFOCUS 0x0007
#define WM_KILLFOCUS 0x0008
#define WM_ENABLE 0x000A
#define WM_SETTEXT 0x000C
#define WM_GETTEXT 0x000D
#define WM_GETTEXTLENGTH 0x000E
#define WM_PAINT 0x000F
#define WM_CLOSE 0x0010
#define WM_QUIT 0x0012
#define WM_ERASEBKGND 0x0014
#define WM_SHOWWINDOW 0x0018
#define WM_SETFONT 0x0030
#define WM_GETFONT 0x0031
#define WM_WINDOWPOSCHANGED 0x0047
#define WM_NCCREATE 0x0081
#define WM_NCDESTROY 0x0082
#define WM_GETDLGCODE 0x0087
#define WM_KEYDOWN 0x0100
#define WM_KEYUP 0x0101
#define WM_CHAR 0x0102
#define WM_INITDIALOG 0x0110
#define WM_COMMAND 0x0111
#define WM_SYSCOMMAND 0x0112
#define WM_TIMER 0x0113
#define WM_CTLCOLORBTN 0x0135
#define WM_CTLCOLORDLG 0x0136
#define WM_CTLCOLORSTATIC 0x0138
#define WM_MOUSEMOVE 0x0200
#define WM_LBUTTONDOWN 0x0201
#define WM_LBUTTONUP 0x0202
#define WM_USER 0x0400

// Window styles.
#define WS_OVERLAPPED 0x00000000L
#define WS_POPUP 0x80000000L
#define WS_CHILD 0x40000000L
#define WS_VISIBLE 0x10000000L
#define WS_DISABLED 0x08000000L
#define WS_CLIPSIBLINGS 0x04000000L
#define WS_CLIPCHILDREN 0x02000000L
#define WS_CAPTION 0x00C00000L
#define WS_BORDER 0x00800000L
#define WS_DLGFRAME 0x00400000L
#define WS_SYSMENU 0x00080000L
#define WS_THICKFRAME 0x00040000L
#define WS_GROUP 0x00020000L
#define WS_TABSTOP 0x00010000L
#define WS_OVERLAPPEDWINDOW 0x00CF0000L
#define WS_EX_TOPMOST 0x00000008L
#define WS_EX_DLGMODALFRAME 0x00000001L

// ShowWindow.
#define SW_HIDE 0
#define SW_SHOWNORMAL 1
#define SW_SHOW 5
#define SW_SHOWNA 8

// SetWindowPos.
#define SWP_NOSIZE 0x0001
#define SWP_NOMOVE 0x0002
#define SWP_NOZORDER 0x0004
#define SWP_SHOWWINDOW 0x0040
#define SWP_HIDEWINDOW 0x0080
#define HWND_TOP (reinterpret_cast<HWND>(0))
#define HWND_TOPMOST (reinterpret_cast<HWND>(-1))

// WM_SIZE types.
#define SIZE_RESTORED 0

// PeekMessage.
#define PM_NOREMOVE 0x0000
#define PM_REMOVE 0x0001

// Window longs.
#define GWLP_WNDPROC (-4)
#define GWLP_ID (-12)
#define GWL_STYLE (-16)
#define GWL_EXSTYLE (-20)
#define GWLP_USERDATA (-21)

// Virtual keys.
#define VK_RETURN 0x0D
#define VK_ESCAPE 0x1B
#define VK_SPACE 0x20
#define VK_TAB 0x09

// GetSystemMetrics.
#define SM_CXSCREEN 0
#define SM_CYSCREEN 1

using WNDPROC = LRESULT (*)(HWND, UINT, WPARAM, LPARAM);
using TIMERPROC = void (*)(HWND, UINT, UINT_PTR, DWORD);

struct WNDCLASSA {
  UINT style;
  WNDPROC lpfnWndProc;
  int cbClsExtra;
  int cbWndExtra;
  HINSTANCE hInstance;
  HICON hIcon;
  HCURSOR hCursor;
  HBRUSH hbrBackground;
  LPCSTR lpszMenuName;
  LPCSTR lpszClassName;
};

struct CREATESTRUCTA {
  LPVOID lpCreateParams;
  HINSTANCE hInstance;
  HMENU hMenu;
  HWND hwndParent;
  int cy;
  int cx;
  int y;
  int x;
  LONG style;
  LPCSTR lpszName;
  LPCSTR lpszClass;
  DWORD dwExStyle;
};

struct MSG {
  HWND hwnd;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
  DWORD time;
  POINT pt;
};
using LPMSG = MSG*;

struct PAINTSTRUCT {
  HDC hdc;
  BOOL fErase;
  RECT rcPaint;
  BOOL fRestore;
  BOOL fIncUpdate;
  BYTE rgbReserved[32];
};

// Classes and windows.
ATOM RegisterClassA(const WNDCLASSA* wc);
BOOL UnregisterClassA(LPCSTR className, HINSTANCE instance);
HWND CreateWindowExA(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style, int x, int y,
                     int width, int height, HWND parent, HMENU menuOrId, HINSTANCE instance,
                     LPVOID param);
inline HWND CreateWindowA(LPCSTR className, LPCSTR windowName, DWORD style, int x, int y, int width,
                          int height, HWND parent, HMENU menuOrId, HINSTANCE instance,
                          LPVOID param) {
  return CreateWindowExA(0, className, windowName, style, x, y, width, height, parent, menuOrId,
                         instance, param);
}
BOOL DestroyWindow(HWND hwnd);
BOOL IsWindow(HWND hwnd);
BOOL IsWindowVisible(HWND hwnd);
BOOL ShowWindow(HWND hwnd, int cmdShow);
BOOL MoveWindow(HWND hwnd, int x, int y, int width, int height, BOOL repaint);
BOOL SetWindowPos(HWND hwnd, HWND insertAfter, int x, int y, int cx, int cy, UINT flags);
BOOL GetClientRect(HWND hwnd, LPRECT rect);
// Position and size relative to the parent's client area (screen for a top-level window).
BOOL GetWindowRect(HWND hwnd, LPRECT rect);
HWND GetParent(HWND hwnd);
HWND SetParent(HWND hwnd, HWND newParent);
HWND GetDlgItem(HWND dialog, int id);
int GetDlgCtrlID(HWND hwnd);
// The children of a window in creation order, for hosts, dialogs and tests. Writes at
// most capacity handles and returns how many it wrote; a null hwnd lists the top-level
// windows.
int GetChildWindows(HWND hwnd, HWND* out, int capacity);
LONG_PTR GetWindowLongPtrA(HWND hwnd, int index);
LONG_PTR SetWindowLongPtrA(HWND hwnd, int index, LONG_PTR value);
BOOL SetWindowTextA(HWND hwnd, LPCSTR text);
int GetWindowTextA(HWND hwnd, LPSTR buffer, int capacity);
int GetClassNameA(HWND hwnd, LPSTR buffer, int capacity);
BOOL EnableWindow(HWND hwnd, BOOL enable);
HWND SetFocus(HWND hwnd);
HWND GetFocus();
LRESULT DefWindowProcA(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
LRESULT CallWindowProcA(WNDPROC proc, HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

// Painting.
BOOL InvalidateRect(HWND hwnd, LPCRECT rect, BOOL erase);
BOOL UpdateWindow(HWND hwnd);
HDC BeginPaint(HWND hwnd, PAINTSTRUCT* ps);
BOOL EndPaint(HWND hwnd, const PAINTSTRUCT* ps);

// Messages and queues (one queue per thread).
LRESULT SendMessageA(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
BOOL PostMessageA(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
void PostQuitMessage(int exitCode);
BOOL GetMessageA(LPMSG msg, HWND hwnd, UINT filterMin, UINT filterMax);
BOOL PeekMessageA(LPMSG msg, HWND hwnd, UINT filterMin, UINT filterMax, UINT removeMsg);
BOOL TranslateMessage(const MSG* msg);
LRESULT DispatchMessageA(const MSG* msg);
#define SendMessage SendMessageA
#define PostMessage PostMessageA
#define GetMessage GetMessageA
#define PeekMessage PeekMessageA
#define DispatchMessage DispatchMessageA
#define DefWindowProc DefWindowProcA

// Timers: WM_TIMER on the window's thread at the period asked. Destroying the window
// kills its timers, so a destroyed window never gets a late tick.
UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT elapseMs, TIMERPROC proc);
BOOL KillTimer(HWND hwnd, UINT_PTR id);

// Ticks, sleep and screen.
DWORD GetTickCount();
void Sleep(DWORD ms);
int GetSystemMetrics(int index);

namespace platform {

// The window's pixel surface: 32-bit XRGB, top-down, stride in pixels = width.
// Hold the lock while reading or writing pixels; drawing may come from the capture
// thread while the window thread paints or a test reads.
struct SurfaceView {
  uint32_t* pixels = nullptr;
  int width = 0;
  int height = 0;
  int stride = 0;  // in pixels
};

// How a SurfaceLock is meant: a write lock (the default) counts as a change of the
// surface when it is released; a read lock does not.
enum class SurfaceAccess { kWrite, kRead };

// Locks a window's surface for its lifetime. The lock is recursive, so a thread that
// holds one may take another. The surface stays alive while locked even if the window
// is destroyed meanwhile; a resize by the holding thread itself leaves the view on the
// old pixels (valid memory, no longer shown) until the lock is released. Another thread
// resizing waits for the lock. Releasing a write lock increments SurfaceGeneration.
class SurfaceLock {
 public:
  explicit SurfaceLock(HWND hwnd);
  SurfaceLock(HWND hwnd, SurfaceAccess access);
  // A read lock for a reader that looks only inside region: what the surface holds back
  // elsewhere (DeferWindowDrawing) stays held back.
  SurfaceLock(HWND hwnd, const RECT& region);
  ~SurfaceLock();
  SurfaceLock(const SurfaceLock&) = delete;
  SurfaceLock& operator=(const SurfaceLock&) = delete;
  // Empty (null pixels) when the window does not exist.
  const SurfaceView& view() const { return view_; }
  // Counts this lock as a change even when it was taken for reading.
  void MarkDirty() { dirty_ = true; }
  // Says that this lock wrote inside r only (several calls add up); a write lock that says
  // nothing has changed the whole surface. Makes the lock a change.
  void MarkWritten(const RECT& r);

 private:
  SurfaceLock(HWND hwnd, SurfaceAccess access, std::optional<RECT> region);

  std::unique_lock<std::recursive_mutex> lock_;
  SurfaceView view_;
  std::shared_ptr<void> surface_;  // keeps the locked surface alive
  bool dirty_ = false;
  bool narrowed_ = false;  // MarkWritten has said where
};

// A copy of a window's surface (empty when the window does not exist).
struct SurfaceCopy {
  int width = 0;
  int height = 0;
  std::vector<uint32_t> pixels;  // width * height, top-down
};
SurfaceCopy CopyWindowSurface(HWND hwnd);

// Changes of a window's surface: increments when a write SurfaceLock is released and
// when the surface is resized. 0 for a handle that names no window.
uint64_t SurfaceGeneration(HWND hwnd);

// The part of the window's surface written since the last call, in its own coordinates: the
// bounding rectangle of what write locks said they wrote, the whole surface for a lock that
// said nothing and after a resize. Empty when nothing was written (or no window).
RECT TakeSurfaceDamage(HWND hwnd);

// Memory that a window's surface can live in instead of its own: the on-screen view places
// a shown window's surface in memory that the X server reads as well, so that drawing into
// the surface is drawing into what the server shows. `pixels` holds the surface's width x
// height pixels, top-down, stride = width; `owner` keeps them alive, and the surface keeps a
// reference for as long as it uses them.
struct SurfaceMemory {
  uint32_t* pixels = nullptr;
  std::shared_ptr<void> owner;
};

// Moves the window's surface into memory, its pixels copied, and counts the whole surface as
// damage. False (nothing moved) when the surface is not width x height, is empty, or there is
// no window. A resize puts the surface back into memory of its own.
bool PlaceWindowSurface(HWND hwnd, int width, int height, SurfaceMemory memory);

// The owner of the memory the surface lives in, null while it lives in its own.
const void* SurfaceMemoryOwner(HWND hwnd);

// Largest width and height of a window; larger sizes are clamped to it, negative ones to 0.
inline constexpr int kMaxWindowExtent = 16384;

// Device contexts come from the GDI area: BeginPaint asks the provider for the DC of a
// window (a null HDC when none is installed) and EndPaint hands it back. Passing nullptr
// for both removes the provider.
using DcForWindowFn = HDC (*)(HWND);
using ReleaseDcFn = void (*)(HWND, HDC);
void SetWindowDcProvider(DcForWindowFn dcForWindow, ReleaseDcFn releaseDc);
// The installed provider (both null when none), so a test can put it back.
struct WindowDcProvider {
  DcForWindowFn dcForWindow = nullptr;
  ReleaseDcFn releaseDc = nullptr;
};
WindowDcProvider GetWindowDcProvider();

// What happened to a top-level window (one without a parent).
enum class TopLevelEvent { kShown, kHidden, kMoved, kResized, kDestroyed };

// Observer of top-level windows, for an on-screen view. Called on the window's thread
// after the change has taken effect; kDestroyed comes at the start of DestroyWindow,
// while the handle still names the window. The observer must not block on that thread.
// Returns the previous observer; an empty function removes it.
using TopLevelObserver = std::function<void(HWND, TopLevelEvent)>;
TopLevelObserver SetTopLevelObserver(TopLevelObserver observer);

// Every live window of the process without a parent, in creation order.
std::vector<HWND> TopLevelWindows();
// The children of a window in creation order.
std::vector<HWND> ChildWindows(HWND hwnd);

// Virtual screen size while headless (GetSystemMetrics answers it); 1280 x 720 by default.
// A width or height below 1 is ignored.
void SetScreenSize(int width, int height);

// The thread that owns a window.
bool IsWindowOfThisThread(HWND hwnd);

// Runs the calling thread's message loop until pred() holds or timeoutMs passes.
// Returns pred()'s last value. Used by hosts and tests. A WM_QUIT taken from the queue
// ends the loop and is posted again for the caller's own loop. pred() is looked at after
// every message and, while none comes, every recheckMs (for what other threads change).
bool PumpMessagesUntil(const std::function<bool()>& pred, DWORD timeoutMs, DWORD recheckMs = 5);

// The clock behind GetTickCount and Sleep. Tests may replace either half, for example
// with a driven clock whose Sleep advances its ticks and returns at once, so that waits
// the product needs cost a test no time; nullptr restores the system's.
using TickSource = DWORD (*)();
void SetTickSource(TickSource source);
using SleepSource = void (*)(DWORD ms);
void SetSleepSource(SleepSource source);

}  // namespace platform
