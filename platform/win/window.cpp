// Window creation, destruction, the window tree and window longs.
#include <algorithm>
#include <cstring>

#include "platform/win/codepage.h"
#include "platform/win/window_class.h"
#include "platform/win/window_state.h"

using namespace platform::win;
using platform::TopLevelEvent;

namespace {

int ClampExtent(int v) {
  return std::clamp(v, 0, platform::kMaxWindowExtent);
}

std::vector<HWND> ChildrenOf(HWND hwnd) {
  System& sys = GetSystem();
  std::lock_guard lock(sys.mutex);
  Window* w = sys.FindLocked(hwnd);
  return w ? w->children : std::vector<HWND>{};
}

void MarkDestroyingLocked(System& sys, Window& w) {
  w.destroying = true;
  for (HWND child : w.children) {
    if (Window* c = sys.FindLocked(child)) MarkDestroyingLocked(sys, *c);
  }
}

// WM_DESTROY goes to the window first, then to its children.
void SendDestroyTree(HWND hwnd) {
  SendMessageA(hwnd, WM_DESTROY, 0, 0);
  for (HWND child : ChildrenOf(hwnd)) SendDestroyTree(child);
}

// Children are freed before their parent: each gets WM_NCDESTROY, then its handle dies.
void FreeTree(HWND hwnd) {
  System& sys = GetSystem();
  for (;;) {
    HWND child = nullptr;
    {
      std::lock_guard lock(sys.mutex);
      Window* w = sys.FindLocked(hwnd);
      if (!w || w->children.empty()) break;
      child = w->children.front();
      if (!sys.FindLocked(child)) {
        w->children.erase(w->children.begin());
        continue;
      }
    }
    FreeTree(child);
  }
  SendMessageA(hwnd, WM_NCDESTROY, 0, 0);
  std::shared_ptr<Window> window;
  {
    std::lock_guard lock(sys.mutex);
    auto it = sys.windows.find(FromHandle(hwnd));
    if (it == sys.windows.end()) return;
    window = it->second;
    sys.windows.erase(it);
    if (Window* parent = window->parent ? sys.FindLocked(window->parent) : nullptr) {
      std::erase(parent->children, hwnd);
    }
    // Children made during WM_NCDESTROY lose their parent rather than point at a dead one.
    for (HWND orphan : window->children) {
      if (Window* c = sys.FindLocked(orphan)) c->parent = nullptr;
    }
  }
  DropWindowFromQueue(*window->queue, hwnd);
  if (window->queue == CurrentQueue() && window->queue->focus == hwnd) {
    window->queue->focus = nullptr;
  }
}

BOOL ShowOnOwner(HWND hwnd, int cmdShow) {
  const bool show = cmdShow != SW_HIDE;
  System& sys = GetSystem();
  bool was = false;
  RECT area{};
  HWND parent = nullptr;
  {
    std::lock_guard lock(sys.mutex);
    Window* w = sys.FindLocked(hwnd);
    if (!w) return FALSE;
    was = (w->style & WS_VISIBLE) != 0;
    if (was == show) return was ? TRUE : FALSE;
  }
  // Sent before the change, as the window is about to be shown or hidden.
  SendMessageA(hwnd, WM_SHOWWINDOW, show ? TRUE : FALSE, 0);
  {
    std::lock_guard lock(sys.mutex);
    Window* w = sys.FindLocked(hwnd);
    if (!w) return was ? TRUE : FALSE;
    if (show) {
      w->style |= WS_VISIBLE;
    } else {
      w->style &= ~static_cast<DWORD>(WS_VISIBLE);
    }
    parent = w->parent;
    area = RECT{w->x, w->y, w->x + w->width, w->y + w->height};
  }
  if (show) {
    InvalidateTree(hwnd);
  } else if (parent) {
    InvalidateRect(parent, &area, TRUE);
  }
  if (!parent) NotifyTopLevel(hwnd, show ? TopLevelEvent::kShown : TopLevelEvent::kHidden);
  return was ? TRUE : FALSE;
}

BOOL SetPosOnOwner(HWND hwnd, int x, int y, int cx, int cy, UINT flags, bool repaint) {
  System& sys = GetSystem();
  std::shared_ptr<Surface> surface;
  bool moved = false;
  bool sized = false;
  int width = 0;
  int height = 0;
  HWND parent = nullptr;
  RECT oldArea{};
  RECT newArea{};
  {
    std::lock_guard lock(sys.mutex);
    Window* w = sys.FindLocked(hwnd);
    if (!w) return FALSE;
    oldArea = RECT{w->x, w->y, w->x + w->width, w->y + w->height};
    if (!(flags & SWP_NOMOVE)) {
      moved = x != w->x || y != w->y;
      w->x = x;
      w->y = y;
    }
    if (!(flags & SWP_NOSIZE)) {
      cx = ClampExtent(cx);
      cy = ClampExtent(cy);
      sized = cx != w->width || cy != w->height;
      w->width = cx;
      w->height = cy;
    }
    width = w->width;
    height = w->height;
    parent = w->parent;
    surface = w->surface;
    newArea = RECT{w->x, w->y, w->x + w->width, w->y + w->height};
  }
  if (sized) surface->Resize(width, height);
  if (moved) {
    SendMessageA(hwnd, WM_MOVE, 0, MAKELPARAM(static_cast<WORD>(x), static_cast<WORD>(y)));
  }
  if (sized) {
    SendMessageA(hwnd, WM_SIZE, SIZE_RESTORED,
                 MAKELPARAM(static_cast<WORD>(width), static_cast<WORD>(height)));
  }
  if (flags & SWP_SHOWWINDOW) ShowOnOwner(hwnd, SW_SHOW);
  if (flags & SWP_HIDEWINDOW) ShowOnOwner(hwnd, SW_HIDE);
  if ((moved || sized) && repaint) {
    InvalidateTree(hwnd);
    if (parent) {
      InvalidateRect(parent, &oldArea, TRUE);
      InvalidateRect(parent, &newArea, TRUE);
    }
  }
  if (!parent && IsWindow(hwnd)) {
    if (moved) NotifyTopLevel(hwnd, TopLevelEvent::kMoved);
    if (sized) NotifyTopLevel(hwnd, TopLevelEvent::kResized);
  }
  return IsWindow(hwnd);
}

// Copies text into a caller's buffer without cutting a double-byte character.
int CopyText(const std::string& text, LPSTR buffer, int capacity) {
  if (!buffer || capacity <= 0) return 0;
  const size_t n = platform::AnsiPrefixLength(text, static_cast<size_t>(capacity - 1));
  std::memcpy(buffer, text.data(), n);
  buffer[n] = '\0';
  return static_cast<int>(n);
}

}  // namespace

// CreateWindowExA: a window of a registered class, owned by the calling thread.
HWND CreateWindowExA(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style, int x, int y,
                     int width, int height, HWND parent, HMENU menuOrId, HINSTANCE instance,
                     LPVOID param) {
  System& sys = GetSystem();
  auto window = std::make_shared<Window>();
  window->queue = CurrentQueue();
  window->surface = std::make_shared<Surface>();
  width = ClampExtent(width);
  height = ClampExtent(height);
  window->surface->Resize(width, height);
  std::string classText;
  {
    std::lock_guard lock(sys.mutex);
    std::shared_ptr<const WindowClass> cls = FindClassLocked(sys, className);
    if (!cls) return nullptr;
    Window* parentWindow = parent ? sys.FindLocked(parent) : nullptr;
    if (parent && (!parentWindow || parentWindow->destroying)) return nullptr;
    if ((style & WS_CHILD) && !parent) return nullptr;
    window->handle = ToHandle(sys.nextHandle);
    sys.nextHandle += 0x10;
    window->cls = cls;
    window->proc = cls->proc;
    window->style = style;
    window->exStyle = exStyle;
    window->id = (style & WS_CHILD) ? reinterpret_cast<LONG_PTR>(menuOrId) : 0;
    window->text = windowName ? windowName : "";
    window->parent = parent;
    window->x = x;
    window->y = y;
    window->width = width;
    window->height = height;
    window->extra.assign(static_cast<size_t>(cls->cbWndExtra), 0);
    classText = cls->name;
    sys.windows.emplace(FromHandle(window->handle), window);
    if (parentWindow) parentWindow->children.push_back(window->handle);
  }
  const HWND hwnd = window->handle;
  CREATESTRUCTA cs{param,
                   instance,
                   menuOrId,
                   parent,
                   height,
                   width,
                   y,
                   x,
                   static_cast<LONG>(style),
                   windowName,
                   classText.c_str(),
                   exStyle};
  if (!SendMessageA(hwnd, WM_NCCREATE, 0, reinterpret_cast<LPARAM>(&cs))) {
    FreeTree(hwnd);
    return nullptr;
  }
  if (SendMessageA(hwnd, WM_CREATE, 0, reinterpret_cast<LPARAM>(&cs)) == -1) {
    DestroyWindow(hwnd);
    return nullptr;
  }
  if (!IsWindow(hwnd)) return nullptr;
  SendMessageA(hwnd, WM_SIZE, SIZE_RESTORED,
               MAKELPARAM(static_cast<WORD>(width), static_cast<WORD>(height)));
  SendMessageA(hwnd, WM_MOVE, 0, MAKELPARAM(static_cast<WORD>(x), static_cast<WORD>(y)));
  if (style & WS_VISIBLE) {
    SendMessageA(hwnd, WM_SHOWWINDOW, TRUE, 0);
    InvalidateTree(hwnd);
    if (!parent) NotifyTopLevel(hwnd, TopLevelEvent::kShown);
  }
  return IsWindow(hwnd) ? hwnd : nullptr;
}

// DestroyWindow: WM_DESTROY to the window and its children, then WM_NCDESTROY children
// first; timers and posted messages of every destroyed window go with it. Only the
// owner thread may destroy a window.
BOOL DestroyWindow(HWND hwnd) {
  std::shared_ptr<Window> window = LookupWindow(hwnd);
  if (!window || !IsOwnerThread(*window)) return FALSE;
  bool topLevel = false;
  {
    System& sys = GetSystem();
    std::lock_guard lock(sys.mutex);
    if (window->destroying) return FALSE;
    MarkDestroyingLocked(sys, *window);
    topLevel = !window->parent;
  }
  if (topLevel) NotifyTopLevel(hwnd, TopLevelEvent::kDestroyed);
  SendDestroyTree(hwnd);
  FreeTree(hwnd);
  return TRUE;
}

// IsWindow: whether the handle names a live window.
BOOL IsWindow(HWND hwnd) {
  System& sys = GetSystem();
  std::lock_guard lock(sys.mutex);
  return sys.FindLocked(hwnd) ? TRUE : FALSE;
}

// IsWindowVisible: the window and all its ancestors have WS_VISIBLE.
BOOL IsWindowVisible(HWND hwnd) {
  System& sys = GetSystem();
  std::lock_guard lock(sys.mutex);
  Window* w = sys.FindLocked(hwnd);
  return w && sys.IsVisibleLocked(*w) ? TRUE : FALSE;
}

// ShowWindow: shows or hides; returns whether it was visible before.
BOOL ShowWindow(HWND hwnd, int cmdShow) {
  return static_cast<BOOL>(
      RunOnOwnerThread(hwnd, [=] { return static_cast<LRESULT>(ShowOnOwner(hwnd, cmdShow)); }));
}

// MoveWindow: new position and size; WM_MOVE and WM_SIZE for what changed.
BOOL MoveWindow(HWND hwnd, int x, int y, int width, int height, BOOL repaint) {
  return static_cast<BOOL>(RunOnOwnerThread(hwnd, [=] {
    return static_cast<LRESULT>(
        SetPosOnOwner(hwnd, x, y, width, height, SWP_NOZORDER, repaint != FALSE));
  }));
}

// SetWindowPos: position, size and visibility; the z-order is not modelled.
BOOL SetWindowPos(HWND hwnd, HWND, int x, int y, int cx, int cy, UINT flags) {
  return static_cast<BOOL>(RunOnOwnerThread(
      hwnd, [=] { return static_cast<LRESULT>(SetPosOnOwner(hwnd, x, y, cx, cy, flags, true)); }));
}

// GetClientRect: (0, 0) to the client size.
BOOL GetClientRect(HWND hwnd, LPRECT rect) {
  if (!rect) return FALSE;
  System& sys = GetSystem();
  std::lock_guard lock(sys.mutex);
  Window* w = sys.FindLocked(hwnd);
  if (!w) return FALSE;
  *rect = RECT{0, 0, w->width, w->height};
  return TRUE;
}

// GetWindowRect: relative to the parent's client area; screen for a top-level window.
BOOL GetWindowRect(HWND hwnd, LPRECT rect) {
  if (!rect) return FALSE;
  System& sys = GetSystem();
  std::lock_guard lock(sys.mutex);
  Window* w = sys.FindLocked(hwnd);
  if (!w) return FALSE;
  *rect = RECT{w->x, w->y, w->x + w->width, w->y + w->height};
  return TRUE;
}

// GetParent: the parent window, null for a top-level window.
HWND GetParent(HWND hwnd) {
  System& sys = GetSystem();
  std::lock_guard lock(sys.mutex);
  Window* w = sys.FindLocked(hwnd);
  return w ? w->parent : nullptr;
}

// SetParent: moves a window under another (null: top level); returns the old parent.
// Refused (null) for a dead handle or when the new parent is the window or below it.
HWND SetParent(HWND hwnd, HWND newParent) {
  System& sys = GetSystem();
  HWND old = nullptr;
  bool visible = false;
  {
    std::lock_guard lock(sys.mutex);
    Window* w = sys.FindLocked(hwnd);
    if (!w || w->destroying) return nullptr;
    Window* np = newParent ? sys.FindLocked(newParent) : nullptr;
    if (newParent && (!np || np->destroying)) return nullptr;
    for (Window* a = np; a; a = a->parent ? sys.FindLocked(a->parent) : nullptr) {
      if (a == w) return nullptr;
    }
    old = w->parent;
    if (old == newParent) return old;
    if (Window* op = old ? sys.FindLocked(old) : nullptr) std::erase(op->children, hwnd);
    w->parent = newParent;
    if (np) np->children.push_back(hwnd);
    visible = sys.IsVisibleLocked(*w);
  }
  if (!old && newParent) NotifyTopLevel(hwnd, TopLevelEvent::kHidden);
  if (old && !newParent && visible) NotifyTopLevel(hwnd, TopLevelEvent::kShown);
  if (visible) InvalidateTree(hwnd);
  return old;
}

// GetDlgItem: the first child with the given identifier.
HWND GetDlgItem(HWND dialog, int id) {
  System& sys = GetSystem();
  std::lock_guard lock(sys.mutex);
  Window* w = sys.FindLocked(dialog);
  if (!w) return nullptr;
  for (HWND child : w->children) {
    Window* c = sys.FindLocked(child);
    if (c && c->id == id) return child;
  }
  return nullptr;
}

// GetDlgCtrlID: the identifier of a child window.
int GetDlgCtrlID(HWND hwnd) {
  System& sys = GetSystem();
  std::lock_guard lock(sys.mutex);
  Window* w = sys.FindLocked(hwnd);
  return w ? static_cast<int>(w->id) : 0;
}

// GetChildWindows: children in creation order (null: the top-level windows).
int GetChildWindows(HWND hwnd, HWND* out, int capacity) {
  if (!out || capacity <= 0) return 0;
  const std::vector<HWND> list = hwnd ? platform::ChildWindows(hwnd) : platform::TopLevelWindows();
  const int n = std::min(capacity, static_cast<int>(list.size()));
  std::copy_n(list.begin(), n, out);
  return n;
}

// GetWindowLongPtrA: a window long, or cbWndExtra bytes at a non-negative offset.
LONG_PTR GetWindowLongPtrA(HWND hwnd, int index) {
  System& sys = GetSystem();
  std::lock_guard lock(sys.mutex);
  Window* w = sys.FindLocked(hwnd);
  if (!w) return 0;
  switch (index) {
    case GWLP_WNDPROC:
      return reinterpret_cast<LONG_PTR>(w->proc);
    case GWLP_USERDATA:
      return w->userdata;
    case GWL_STYLE:
      return static_cast<LONG_PTR>(w->style);
    case GWL_EXSTYLE:
      return static_cast<LONG_PTR>(w->exStyle);
    case GWLP_ID:
      return w->id;
    default:
      break;
  }
  if (index < 0 || static_cast<size_t>(index) + sizeof(LONG_PTR) > w->extra.size()) return 0;
  LONG_PTR value = 0;
  std::memcpy(&value, w->extra.data() + index, sizeof value);
  return value;
}

// SetWindowLongPtrA: sets a window long; returns the previous value (0 when refused).
LONG_PTR SetWindowLongPtrA(HWND hwnd, int index, LONG_PTR value) {
  System& sys = GetSystem();
  std::lock_guard lock(sys.mutex);
  Window* w = sys.FindLocked(hwnd);
  if (!w) return 0;
  LONG_PTR old = 0;
  switch (index) {
    case GWLP_WNDPROC:
      if (!value) return 0;  // a window always has a procedure
      old = reinterpret_cast<LONG_PTR>(w->proc);
      w->proc = reinterpret_cast<WNDPROC>(value);
      return old;
    case GWLP_USERDATA:
      old = w->userdata;
      w->userdata = value;
      return old;
    case GWL_STYLE:
      old = static_cast<LONG_PTR>(w->style);
      w->style = static_cast<DWORD>(value);
      return old;
    case GWL_EXSTYLE:
      old = static_cast<LONG_PTR>(w->exStyle);
      w->exStyle = static_cast<DWORD>(value);
      return old;
    case GWLP_ID:
      old = w->id;
      w->id = value;
      return old;
    default:
      break;
  }
  if (index < 0 || static_cast<size_t>(index) + sizeof(LONG_PTR) > w->extra.size()) return 0;
  std::memcpy(&old, w->extra.data() + index, sizeof old);
  std::memcpy(w->extra.data() + index, &value, sizeof value);
  return old;
}

// SetWindowTextA: sends WM_SETTEXT; the default procedure stores the text.
BOOL SetWindowTextA(HWND hwnd, LPCSTR text) {
  if (!IsWindow(hwnd)) return FALSE;
  return SendMessageA(hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text)) ? TRUE : FALSE;
}

// GetWindowTextA: the stored text, cut to the buffer at a character boundary.
int GetWindowTextA(HWND hwnd, LPSTR buffer, int capacity) {
  System& sys = GetSystem();
  std::lock_guard lock(sys.mutex);
  Window* w = sys.FindLocked(hwnd);
  if (!w) {
    if (buffer && capacity > 0) buffer[0] = '\0';
    return 0;
  }
  return CopyText(w->text, buffer, capacity);
}

// EnableWindow: sets or clears WS_DISABLED; returns whether it was disabled before.
BOOL EnableWindow(HWND hwnd, BOOL enable) {
  bool wasDisabled = false;
  {
    System& sys = GetSystem();
    std::lock_guard lock(sys.mutex);
    Window* w = sys.FindLocked(hwnd);
    if (!w) return FALSE;
    wasDisabled = (w->style & WS_DISABLED) != 0;
    if (wasDisabled == !enable) return wasDisabled ? TRUE : FALSE;
    if (enable) {
      w->style &= ~static_cast<DWORD>(WS_DISABLED);
    } else {
      w->style |= WS_DISABLED;
    }
  }
  SendMessageA(hwnd, WM_ENABLE, enable ? TRUE : FALSE, 0);
  return wasDisabled ? TRUE : FALSE;
}

// SetFocus: the calling thread's keyboard focus; returns the previous focus window.
HWND SetFocus(HWND hwnd) {
  std::shared_ptr<MessageQueue> queue = CurrentQueue();
  if (hwnd && !platform::IsWindowOfThisThread(hwnd)) return nullptr;
  HWND previous = IsWindow(queue->focus) ? queue->focus : nullptr;
  if (previous == hwnd) return previous;
  queue->focus = hwnd;
  if (previous) SendMessageA(previous, WM_KILLFOCUS, reinterpret_cast<WPARAM>(hwnd), 0);
  if (hwnd) SendMessageA(hwnd, WM_SETFOCUS, reinterpret_cast<WPARAM>(previous), 0);
  return previous;
}

// GetFocus: the calling thread's focus window.
HWND GetFocus() {
  std::shared_ptr<MessageQueue> queue = CurrentQueue();
  return IsWindow(queue->focus) ? queue->focus : nullptr;
}

// DefWindowProcA: the default handling of the messages this system uses.
LRESULT DefWindowProcA(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_NCCREATE:
      return TRUE;  // creation goes on
    case WM_CLOSE:
      DestroyWindow(hwnd);
      return 0;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      BeginPaint(hwnd, &ps);
      EndPaint(hwnd, &ps);
      return 0;
    }
    case WM_SETTEXT: {
      System& sys = GetSystem();
      std::lock_guard lock(sys.mutex);
      Window* w = sys.FindLocked(hwnd);
      if (!w) return FALSE;
      w->text = lParam ? reinterpret_cast<LPCSTR>(lParam) : "";
      return TRUE;
    }
    case WM_GETTEXT:
      return GetWindowTextA(hwnd, reinterpret_cast<LPSTR>(lParam),
                            static_cast<int>(std::min<WPARAM>(wParam, 0x7FFFFFFF)));
    case WM_GETTEXTLENGTH: {
      System& sys = GetSystem();
      std::lock_guard lock(sys.mutex);
      Window* w = sys.FindLocked(hwnd);
      return w ? static_cast<LRESULT>(w->text.size()) : 0;
    }
    default:
      return 0;
  }
}

// CallWindowProcA: calls a procedure taken from GWLP_WNDPROC (subclassing).
LRESULT CallWindowProcA(WNDPROC proc, HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  return proc ? proc(hwnd, msg, wParam, lParam) : 0;
}

namespace platform {

std::vector<HWND> TopLevelWindows() {
  System& sys = GetSystem();
  std::lock_guard lock(sys.mutex);
  std::vector<HWND> list;
  for (const auto& [key, window] : sys.windows) {
    if (!window->parent) list.push_back(window->handle);
  }
  return list;
}

std::vector<HWND> ChildWindows(HWND hwnd) {
  return ChildrenOf(hwnd);
}

}  // namespace platform
