// The on-screen view: one thread owns the X connection, shows every visible top-level
// window as an X window, puts what changed of its picture, and turns X input into posted
// window messages. With MIT-SHM the surfaces themselves live in shared memory the server
// reads (ShmLayers); without it (a server on another machine) the composed picture is sent.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

#include "platform/view/shm_layers.h"
#include "platform/view/view.h"
#include "platform/win/codepage.h"

namespace platform {
namespace {

// Mirrors top-level windows onto an X display from a thread of its own. Observe, installed as the
// top-level observer, passes window events to Notify, which queues them and wakes Run through a
// pipe. Run handles the queue, then X input, then refreshes the windows it shows, waiting at most
// kRefreshMs between rounds. Once Open has started the thread, only that thread uses the X
// connection, windows_ and byX_; other threads share just what mutex_ guards. EnableOnScreenView
// and DisableOnScreenView put the view in force and take it out under a separate lock in
// ViewState.
constexpr int kRefreshMs = 15;

// The composed picture of one X window, where the server has no shared memory.
struct Picture {
  XImage* image = nullptr;
};

// Show fills in the size before Create makes the X window. For a full-screen window width and
// height are the display's, whatever the HWND's own rectangle says.
struct ViewWindow {
  HWND hwnd = nullptr;
  Window xwin = 0;
  int width = 0;
  int height = 0;
  bool fullScreen = false;
  // Follows MapNotify and UnmapNotify; Refresh draws nothing while it is false, since the server
  // need not keep what is drawn into an unmapped window.
  bool mapped = false;
  uint64_t signature = 0;             // of the picture last pushed; 0 forces a push of all of it
  std::unique_ptr<ShmLayers> layers;  // with MIT-SHM
  Picture picture;                    // without
};

class X11View {
 public:
  static std::shared_ptr<X11View> Open();
  ~X11View();

  // From any thread; never blocks for long.
  void Notify(HWND hwnd, TopLevelEvent event);
  unsigned long WindowId(HWND hwnd);
  // Ends the thread, answering messages sent to the calling thread meanwhile (the view
  // thread may be inside a MoveWindow to one of its windows).
  void Stop();

  int width() const { return displayWidth_; }
  int height() const { return displayHeight_; }

 private:
  X11View() = default;
  void Run();
  void Wake();
  void Handle(HWND hwnd, TopLevelEvent event);
  void HandleX(const XEvent& event);
  void Show(HWND hwnd);
  void Create(ViewWindow& vw);
  void DestroyX(ViewWindow& vw);
  void Refresh(ViewWindow& vw);
  bool MakePicture(ViewWindow& vw, int width, int height);
  void FreePicture(Picture& p);
  bool IsFullScreen(HWND hwnd, const RECT& rect) const;
  uint64_t Signature(HWND hwnd) const;

  Display* display_ = nullptr;
  int screen_ = 0;
  Visual* visual_ = nullptr;
  int depth_ = 0;
  int displayWidth_ = 0;
  int displayHeight_ = 0;
  GC gc_ = nullptr;
  // Starts as the server's answer in Open; the first ShmLayers::Refresh that returns false clears
  // it for all windows, and nothing sets it again.
  bool shm_ = false;
  Atom wmProtocols_ = 0, wmDelete_ = 0, netWmName_ = 0, utf8String_ = 0;
  int wake_[2] = {-1, -1};
  std::thread thread_;

  std::mutex mutex_;  // guards the three below
  std::vector<std::pair<HWND, TopLevelEvent>> pending_;
  bool stop_ = false;
  // The X window ids again, for WindowId on other threads, which must not read windows_.
  std::unordered_map<HWND, unsigned long> ids_;

  // The view thread's own.
  std::unordered_map<HWND, ViewWindow> windows_;
  std::unordered_map<Window, HWND> byX_;
};

std::shared_ptr<X11View> X11View::Open() {
  const char* name = std::getenv("DISPLAY");
  if (name == nullptr || *name == '\0') return nullptr;
  Display* display = XOpenDisplay(name);
  if (display == nullptr) return nullptr;
  const int screen = DefaultScreen(display);
  Visual* visual = DefaultVisual(display, screen);
  const int depth = DefaultDepth(display, screen);
  // Surfaces are XRGB: only a 24-bit true-colour visual takes them as they are.
  if ((depth != 24 && depth != 32) || visual->red_mask != 0xFF0000 ||
      visual->green_mask != 0xFF00 || visual->blue_mask != 0xFF) {
    XCloseDisplay(display);
    return nullptr;
  }
  std::shared_ptr<X11View> view(new X11View);
  view->display_ = display;
  view->screen_ = screen;
  view->visual_ = visual;
  view->depth_ = depth;
  view->displayWidth_ = DisplayWidth(display, screen);
  view->displayHeight_ = DisplayHeight(display, screen);
  // Our own: puts set its clip.
  view->gc_ = XCreateGC(display, RootWindow(display, screen), 0, nullptr);
  view->shm_ = XShmQueryExtension(display) == True;
  view->wmProtocols_ = XInternAtom(display, "WM_PROTOCOLS", False);
  view->wmDelete_ = XInternAtom(display, "WM_DELETE_WINDOW", False);
  view->netWmName_ = XInternAtom(display, "_NET_WM_NAME", False);
  view->utf8String_ = XInternAtom(display, "UTF8_STRING", False);
  if (pipe2(view->wake_, O_CLOEXEC | O_NONBLOCK) != 0) {
    XCloseDisplay(display);
    view->display_ = nullptr;
    return nullptr;
  }
  // Started last, when the fields Run reads are set. It gets a plain pointer: a shared_ptr held by
  // the thread would keep the view alive, and the destructor that stops the thread would not run.
  view->thread_ = std::thread([raw = view.get()] { raw->Run(); });
  return view;
}

X11View::~X11View() {
  if (thread_.joinable()) Stop();
  // The pipe stays open between Stop and here, so a Notify still under way on another thread has a
  // valid end to write to.
  for (int fd : wake_)
    if (fd >= 0) close(fd);
}

void X11View::Wake() {
  const char byte = 1;
  // A failed write may be ignored: when the pipe is full, bytes are already waiting that will wake
  // the thread.
  [[maybe_unused]] ssize_t n = write(wake_[1], &byte, 1);
}

void X11View::Notify(HWND hwnd, TopLevelEvent event) {
  {
    std::lock_guard lock(mutex_);
    pending_.emplace_back(hwnd, event);
  }
  // After the push, never before: a thread woken too early could drain the byte, find nothing
  // queued and go back to sleep until the timeout.
  Wake();
}

unsigned long X11View::WindowId(HWND hwnd) {
  std::lock_guard lock(mutex_);
  auto it = ids_.find(hwnd);
  return it == ids_.end() ? 0 : it->second;
}

void X11View::Stop() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  Wake();
  // The view thread may be waiting for this thread to run a MoveWindow for it.
  std::atomic<bool> ended{false};
  // A join here would block this thread, so a helper does it. Meanwhile PeekMessageA lets messages
  // sent by other threads run, and PM_NOREMOVE leaves the posted ones queued. Otherwise a
  // MoveWindow under way in HandleX and this join would wait for each other.
  std::thread joiner([this, &ended] {
    thread_.join();
    ended = true;
  });
  while (!ended) {
    MSG msg;
    PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  joiner.join();
}

void X11View::Run() {
  for (;;) {
    pollfd fds[2] = {{ConnectionNumber(display_), POLLIN, 0}, {wake_[0], POLLIN, 0}};
    // The timeout paces the refresh, as drawing into a surface wakes nobody. It also picks up
    // events that an XSync has already read into Xlib's queue, where poll cannot see them.
    poll(fds, 2, kRefreshMs);
    char drain[64];
    while (read(wake_[0], drain, sizeof drain) > 0) {
    }
    std::vector<std::pair<HWND, TopLevelEvent>> events;
    {
      std::lock_guard lock(mutex_);
      // Events still pending are dropped; the windows are all taken down after the loop anyway.
      if (stop_) break;
      // Taken out in one go so that Handle runs without the lock: Create and DestroyX lock mutex_
      // themselves, and it is not recursive.
      events.swap(pending_);
    }
    for (const auto& [hwnd, event] : events) Handle(hwnd, event);
    while (XPending(display_) > 0) {
      XEvent event;
      XNextEvent(display_, &event);
      HandleX(event);
    }
    for (auto it = windows_.begin(); it != windows_.end();) {
      if (!IsWindow(it->first)) {  // destroyed without our hearing of it
        DestroyX(it->second);
        it = windows_.erase(it);
        continue;
      }
      Refresh(it->second);
      ++it;
    }
    XFlush(display_);
  }
  // Must come before XCloseDisplay, as the layers detach their segments through this connection.
  for (auto& [hwnd, vw] : windows_) DestroyX(vw);
  windows_.clear();
  XFreeGC(display_, gc_);
  XCloseDisplay(display_);
  display_ = nullptr;
}

bool X11View::IsFullScreen(HWND hwnd, const RECT& r) const {
  const auto style = static_cast<DWORD>(GetWindowLongPtrA(hwnd, GWL_STYLE));
  // On a 1920 x 1080 display a popup at -5, -5 to 1925, 1085 counts as full screen; one that ends
  // at 1919 does not.
  return (style & WS_POPUP) && r.left <= 0 && r.top <= 0 && r.right >= displayWidth_ &&
         r.bottom >= displayHeight_;
}

void X11View::Handle(HWND hwnd, TopLevelEvent event) {
  auto it = windows_.find(hwnd);
  switch (event) {
    case TopLevelEvent::kShown:
      Show(hwnd);
      break;
    case TopLevelEvent::kHidden:
      if (it != windows_.end()) {
        DestroyX(it->second);
        windows_.erase(it);
      }
      break;
    case TopLevelEvent::kMoved:
    case TopLevelEvent::kResized:
      // Show would create a missing X window, so moves and resizes reach it only for a window
      // already on show.
      if (it != windows_.end()) Show(hwnd);
      break;
    case TopLevelEvent::kDestroyed:
      if (it != windows_.end()) {
        DestroyX(it->second);
        windows_.erase(it);
      }
      break;
  }
}

// Creates, or brings in line with the window's place and size, the X window of hwnd.
void X11View::Show(HWND hwnd) {
  RECT r{};
  if (!IsWindowVisible(hwnd) || GetParent(hwnd) != nullptr || !GetWindowRect(hwnd, &r)) return;
  const bool fullScreen = IsFullScreen(hwnd, r);
  auto it = windows_.find(hwnd);
  if (it != windows_.end() && it->second.fullScreen != fullScreen) {
    DestroyX(it->second);  // override-redirect is set at creation
    windows_.erase(it);
    it = windows_.end();
  }
  // X refuses a window with a zero side, so an empty rectangle becomes 1 x 1.
  const int width = std::max<int>(1, r.right - r.left);
  const int height = std::max<int>(1, r.bottom - r.top);
  if (it == windows_.end()) {
    ViewWindow vw;
    vw.hwnd = hwnd;
    vw.fullScreen = fullScreen;
    vw.width = fullScreen ? displayWidth_ : width;
    vw.height = fullScreen ? displayHeight_ : height;
    // Put into the map first and created there: references to unordered_map elements survive later
    // insertions, and Create writes xwin into the stored element.
    auto [inserted, ok] = windows_.emplace(hwnd, std::move(vw));
    Create(inserted->second);
    return;
  }
  ViewWindow& vw = it->second;
  // A full-screen X window keeps the display's size. After a resize by the user, HandleX has
  // already stored the new size, so the event that comes back from MoveWindow finds it equal and
  // sends no second resize.
  if (!fullScreen && (vw.width != width || vw.height != height)) {
    vw.width = width;
    vw.height = height;
    XResizeWindow(display_, vw.xwin, static_cast<unsigned>(width), static_cast<unsigned>(height));
  }
  vw.signature = 0;
}

void X11View::Create(ViewWindow& vw) {
  RECT r{};
  GetWindowRect(vw.hwnd, &r);
  XSetWindowAttributes a{};
  // The window manager leaves an override-redirect window alone, so the close protocol, position
  // hints and title below are set only for the others.
  a.override_redirect = vw.fullScreen ? True : False;
  a.background_pixel = BlackPixel(display_, screen_);
  a.event_mask = KeyPressMask | KeyReleaseMask | StructureNotifyMask | ExposureMask;
  const int x = vw.fullScreen ? 0 : r.left;
  const int y = vw.fullScreen ? 0 : r.top;
  vw.xwin =
      XCreateWindow(display_, RootWindow(display_, screen_), x, y, static_cast<unsigned>(vw.width),
                    static_cast<unsigned>(vw.height), 0, depth_, InputOutput, visual_,
                    CWOverrideRedirect | CWBackPixel | CWEventMask, &a);
  if (!vw.fullScreen) {
    // With this the window manager asks for a close by ClientMessage. Without it, it may cut the
    // whole connection, and every window shown with it.
    XSetWMProtocols(display_, vw.xwin, &wmDelete_, 1);
    XSizeHints hints{};
    hints.flags = USPosition | PPosition;
    hints.x = x;
    hints.y = y;
    XSetWMNormalHints(display_, vw.xwin, &hints);
    // Holds 255 bytes and the terminating zero; a longer title is cut. It is in the ANSI code
    // page, hence the conversion before it goes into a UTF-8 property.
    char title[256] = {};
    GetWindowTextA(vw.hwnd, title, sizeof title);
    const std::string utf8 = AnsiToUtf8(title);
    XChangeProperty(display_, vw.xwin, netWmName_, utf8String_, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(utf8.data()),
                    static_cast<int>(utf8.size()));
    XStoreName(display_, vw.xwin, utf8.c_str());
  }
  XMapRaised(display_, vw.xwin);
  // The id goes out only once the server holds the mapped window, so that another
  // connection given it never names a window the server has not made yet.
  XSync(display_, False);
  // XSync may have queued the MapNotify already, but Run reads it only after this returns, so
  // HandleX will find the owner here.
  byX_[vw.xwin] = vw.hwnd;
  std::lock_guard lock(mutex_);
  ids_[vw.hwnd] = vw.xwin;
}

void X11View::DestroyX(ViewWindow& vw) {
  // Layers and picture go while the connection is still open. Clearing byX_ below makes HandleX
  // ignore events of this window that are still queued.
  vw.layers.reset();
  FreePicture(vw.picture);
  if (vw.xwin != 0) {
    XDestroyWindow(display_, vw.xwin);
    byX_.erase(vw.xwin);
  }
  vw.xwin = 0;
  std::lock_guard lock(mutex_);
  ids_.erase(vw.hwnd);
}

void X11View::FreePicture(Picture& p) {
  if (p.image == nullptr) return;
  XDestroyImage(p.image);  // frees the data malloc'ed for it
  p = Picture{};
}

bool X11View::MakePicture(ViewWindow& vw, int width, int height) {
  FreePicture(vw.picture);
  Picture& p = vw.picture;
  // From malloc because XDestroyImage frees it with the image. Four bytes a pixel with no gaps
  // between rows: 800 x 600 takes 1,920,000 bytes.
  char* data = static_cast<char*>(std::malloc(static_cast<size_t>(width) * height * 4));
  if (data == nullptr) return false;
  p.image =
      XCreateImage(display_, visual_, static_cast<unsigned>(depth_), ZPixmap, 0, data,
                   static_cast<unsigned>(width), static_cast<unsigned>(height), 32, width * 4);
  // Without an image nobody owns the buffer yet, so it is freed here. The picture stays empty and
  // the next Refresh tries again.
  if (p.image == nullptr) {
    std::free(data);
    return false;
  }
  return true;
}

// Changes of the window's picture: its own surface and those of its children, with
// where they sit. Equal signatures mean nothing to push.
uint64_t X11View::Signature(HWND hwnd) const {
  uint64_t h = 1469598103934665603ull;
  auto mix = [&h](uint64_t v) {
    h ^= v;
    h *= 1099511628211ull;
  };
  // Walks the whole tree with an explicit stack. Hidden windows are mixed in too, so a change in
  // one may cause a push that alters nothing on screen. The mixing depends on order, so reordered
  // children give another value.
  std::vector<HWND> stack{hwnd};
  while (!stack.empty()) {
    HWND w = stack.back();
    stack.pop_back();
    RECT r{};
    GetWindowRect(w, &r);
    mix(reinterpret_cast<uintptr_t>(w));
    mix(SurfaceGeneration(w));
    // The inner casts to 32 bits stop a negative coordinate from spreading into the other half:
    // left 10, top -1 gives 0x0000000AFFFFFFFF.
    mix(static_cast<uint64_t>(static_cast<uint32_t>(r.left)) << 32 | static_cast<uint32_t>(r.top));
    mix(static_cast<uint64_t>(static_cast<uint32_t>(r.right)) << 32 |
        static_cast<uint32_t>(r.bottom));
    // The & binds tighter than the ?:, so this is 1 for a visible window and 2 for a hidden one.
    mix(static_cast<DWORD>(GetWindowLongPtrA(w, GWL_STYLE)) & WS_VISIBLE ? 1 : 2);
    for (HWND child : ChildWindows(w)) stack.push_back(child);
  }
  return h | 1;  // never 0
}

void X11View::Refresh(ViewWindow& vw) {
  if (!vw.mapped || vw.xwin == 0) return;
  if (shm_) {
    if (!vw.layers) vw.layers = std::make_unique<ShmLayers>(display_, visual_, depth_, gc_);
    if (vw.layers->Refresh(vw.hwnd, vw.xwin, vw.width, vw.height, vw.signature == 0)) {
      // Just a value other than 0, meaning no full put is due; here the layers track changes by
      // surface damage, not by signature.
      vw.signature = 1;
      return;
    }
    // A server on another machine: composed pictures from now on.
    for (auto& [hwnd, other] : windows_) {
      other.layers.reset();
      other.signature = 0;
    }
    shm_ = false;
  }
  // Taken before composing: a drawing that lands between the two leaves an older signature behind,
  // so the next round pushes again instead of missing it.
  const uint64_t signature = Signature(vw.hwnd);
  if (signature == vw.signature) return;
  const SurfaceCopy picture = ComposeWindow(vw.hwnd);
  if (picture.width <= 0 || picture.height <= 0) return;
  // A full-screen window's picture lands at the display's origin, clipped to it.
  const int width = std::min(picture.width, vw.width);
  const int height = std::min(picture.height, vw.height);
  Picture& p = vw.picture;
  if (p.image == nullptr || p.image->width != width || p.image->height != height) {
    if (!MakePicture(vw, width, height)) return;
  }
  // Row by row, since the source rows are picture.width pixels long while the image may be
  // narrower.
  for (int y = 0; y < height; ++y)
    std::memcpy(p.image->data + static_cast<ptrdiff_t>(y) * p.image->bytes_per_line,
                picture.pixels.data() + static_cast<ptrdiff_t>(y) * picture.width,
                static_cast<size_t>(width) * 4);
  XPutImage(display_, vw.xwin, gc_, p.image, 0, 0, 0, 0, static_cast<unsigned>(width),
            static_cast<unsigned>(height));
  vw.signature = signature;
}

void X11View::HandleX(const XEvent& event) {
  auto owner = byX_.find(event.xany.window);
  if (owner == byX_.end()) return;
  HWND hwnd = owner->second;
  auto it = windows_.find(hwnd);
  if (it == windows_.end()) return;
  ViewWindow& vw = it->second;
  switch (event.type) {
    case MapNotify:
      vw.mapped = true;
      vw.signature = 0;
      // The window manager gives an override-redirect window no focus. It is requested only now,
      // as X reports an error for a window that is not viewable.
      if (vw.fullScreen) XSetInputFocus(display_, vw.xwin, RevertToParent, CurrentTime);
      break;
    case UnmapNotify:
      vw.mapped = false;
      break;
    case Expose:
      vw.signature = 0;
      break;
    case KeyPress:
    case KeyRelease: {
      XKeyEvent key = event.xkey;
      // Index 0 is the unshifted keysym, so a key gives the same virtual key with or without
      // Shift.
      const auto vk = VirtualKeyFromKeysym(XLookupKeysym(&key, 0));
      if (!vk) break;
      // Repeat count 1 in the low word, the scan code (X keycode less 8) in bits 16 to 23, and
      // bits 30 and 31 set on release. Keycode 38 gives 0x001E0001 when pressed and 0xC01E0001
      // when released.
      const LPARAM lParam =
          static_cast<LPARAM>(1 | ((key.keycode > 8 ? key.keycode - 8 : 0) & 0xFF) << 16 |
                              (event.type == KeyRelease ? 0xC0000000u : 0u));
      PostMessageA(hwnd, event.type == KeyPress ? WM_KEYDOWN : WM_KEYUP, *vk, lParam);
      break;
    }
    case ConfigureNotify: {
      if (vw.fullScreen) break;
      const int width = event.xconfigure.width, height = event.xconfigure.height;
      // The echo of our own XResizeWindow, or a mere move, stops here.
      if (width == vw.width && height == vw.height) break;
      vw.width = width;
      vw.height = height;
      vw.signature = 0;
      RECT r{};
      // Only the size is passed on, at the window's own position, and only if it differs.
      // MoveWindow waits for the window's thread, which is why Stop keeps answering messages.
      if (GetWindowRect(hwnd, &r) && (r.right - r.left != width || r.bottom - r.top != height))
        MoveWindow(hwnd, r.left, r.top, width, height, TRUE);  // runs on the window's thread
      break;
    }
    case ClientMessage:
      if (event.xclient.message_type == wmProtocols_ &&
          static_cast<Atom>(event.xclient.data.l[0]) == wmDelete_)
        PostMessageA(hwnd, WM_CLOSE, 0, 0);
      break;
    default:
      break;
  }
}

// The view in force, and the observer it replaced.
struct ViewState {
  std::mutex mutex;
  std::shared_ptr<X11View> view;
  TopLevelObserver previous;
  SIZE headlessScreen{};  // the virtual screen size to go back to
  bool exitHook = false;
};
ViewState& State() {
  static ViewState* state = new ViewState;  // lives to process exit
  return *state;
}

// Copies under the lock and calls outside it, so an observer that comes back into these functions
// does not deadlock. The shared_ptr keeps the view alive through Notify even if it is turned off
// meanwhile.
void Observe(HWND hwnd, TopLevelEvent event) {
  std::shared_ptr<X11View> view;
  TopLevelObserver previous;
  {
    ViewState& s = State();
    std::lock_guard lock(s.mutex);
    view = s.view;
    previous = s.previous;
  }
  if (view) view->Notify(hwnd, event);
  if (previous) previous(hwnd, event);
}

}  // namespace

bool EnableOnScreenView() {
  ViewState& s = State();
  std::shared_ptr<X11View> view;
  {
    std::lock_guard lock(s.mutex);
    if (s.view) return true;
    view = X11View::Open();
    if (!view) return false;
    s.view = view;
    if (!s.exitHook) {
      s.exitHook = true;
      std::atexit([] { DisableOnScreenView(); });
    }
  }
  // Read before SetScreenSize replaces it, as DisableOnScreenView puts it back.
  const SIZE headless{GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
  SetScreenSize(view->width(), view->height());
  TopLevelObserver previous = SetTopLevelObserver(Observe);
  {
    std::lock_guard lock(s.mutex);
    s.previous = std::move(previous);
    s.headlessScreen = headless;
  }
  // Listed after the observer is in place, so a window shown in between is not missed. One
  // reported twice does no harm: the second Show finds it in windows_ and only has it put again.
  for (HWND hwnd : TopLevelWindows())
    if (IsWindowVisible(hwnd)) view->Notify(hwnd, TopLevelEvent::kShown);
  return true;
}

void DisableOnScreenView() {
  ViewState& s = State();
  std::shared_ptr<X11View> view;
  TopLevelObserver previous;
  SIZE headless{};
  {
    // Only taken out under the lock; Stop runs without it, because the thread it waits for may be
    // in a MoveWindow whose events call Observe, which needs this lock.
    std::lock_guard lock(s.mutex);
    view = std::move(s.view);
    previous = std::move(s.previous);
    headless = s.headlessScreen;
  }
  if (!view) return;
  SetTopLevelObserver(std::move(previous));
  view->Stop();
  SetScreenSize(headless.cx, headless.cy);
}

bool OnScreenViewActive() {
  ViewState& s = State();
  std::lock_guard lock(s.mutex);
  return s.view != nullptr;
}

unsigned long OnScreenWindowId(HWND hwnd) {
  std::shared_ptr<X11View> view;
  {
    ViewState& s = State();
    std::lock_guard lock(s.mutex);
    view = s.view;
  }
  return view ? view->WindowId(hwnd) : 0;
}

}  // namespace platform
