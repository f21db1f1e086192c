// The on-screen view under a private Xvfb: pixels reach the server, and X input comes
// back as window messages.
#include <gtest/gtest.h>

#include <mutex>
#include <vector>

#include "platform/gdi/gdi.h"
#include "platform/view/view.h"
#include "platform/win/window.h"
// Xlib's macros (Bool, None, Status) come last, after everything they could clash with.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include "tests/platform/view/xvfb_server.h"

namespace {

// Drives the on-screen view against a private X server and checks both directions of traffic.
// Outward, a test draws into windows and reads the pixels back through the fixture's own Xlib
// connection, so it sees what the server holds and not just the window's surface. Inward, it sends
// X requests and events over that connection and looks for their effect on the window or in the
// recorded messages. Neither direction is immediate, so most checks pump messages until a
// condition holds or a limit runs out. The server must be up before the view is enabled, and the
// view goes off before the server stops.
struct Message {
  HWND hwnd;
  UINT msg;
  WPARAM wParam;
  LPARAM lParam;
};
std::mutex g_mutex;
// Guarded by g_mutex and not emptied between tests in one process, so a lookup has to match the
// window as well as the message.
std::vector<Message> g_messages;

LRESULT CALLBACK RecordingProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  if (m == WM_KEYDOWN || m == WM_KEYUP || m == WM_SIZE || m == WM_CLOSE) {
    // The lock ends with this block, before DefWindowProcA runs: that call may send further
    // messages back into this procedure, and std::mutex cannot be locked twice by one thread.
    std::lock_guard lock(g_mutex);
    g_messages.push_back({h, m, w, l});
    if (m == WM_CLOSE) return 0;  // recorded, not acted on
  }
  return DefWindowProcA(h, m, w, l);
}

bool Received(HWND hwnd, UINT msg, WPARAM wParam) {
  std::lock_guard lock(g_mutex);
  for (const auto& m : g_messages)
    if (m.hwnd == hwnd && m.msg == msg && m.wParam == wParam) return true;
  return false;
}

class ViewOnScreenX11 : public ::testing::Test {
 protected:
  // TearDown runs even after a skip or a failed assertion here, so it has to cope with a null
  // server_ and an empty windows_.
  void SetUp() override {
    if (!velmora::test::XvfbServer::Installed())
      GTEST_SKIP() << "Xvfb is not installed; on-screen tests skipped";
    server_ = std::make_unique<velmora::test::XvfbServer>();
    ASSERT_NE(server_->display(), nullptr) << "Xvfb did not start";
    // Replaces any DISPLAY the process inherited, so that enabling the view reaches the private
    // server and not a real desktop.
    setenv("DISPLAY", server_->name().c_str(), 1);
    WNDCLASSA wc{};
    wc.lpfnWndProc = RecordingProc;
    wc.lpszClassName = "OnScreenTestWindow";
    RegisterClassA(&wc);
  }
  void TearDown() override {
    platform::DisableOnScreenView();
    // Parents are recorded before their children, so destroying a page takes its child along;
    // IsWindow then skips that child, and windows a test destroyed itself.
    for (HWND h : windows_)
      if (IsWindow(h)) DestroyWindow(h);
    server_.reset();
  }

  HWND Make(HWND parent, int x, int y, int w, int h, DWORD style) {
    HWND hwnd = CreateWindowExA(0, "OnScreenTestWindow", "Velmora view test", style, x, y, w, h,
                                parent, nullptr, nullptr, nullptr);
    windows_.push_back(hwnd);
    return hwnd;
  }
  static void Fill(HWND hwnd, COLORREF colour) {
    HDC dc = GetDC(hwnd);
    HBRUSH brush = CreateSolidBrush(colour);
    // Larger than any window here; the fill relies on the DC clipping it to the window.
    RECT r{0, 0, 10000, 10000};
    FillRect(dc, &r, brush);
    DeleteObject(brush);
    ReleaseDC(hwnd, dc);
  }
  // The pixel at (x, y) of an X window as the server has it, 0xRRGGBB; ~0u when unreadable.
  uint32_t ServerPixel(Window w, int x, int y) {
    Display* d = server_->display();
    // The request fails while the window is unmapped or gone, or when the point lies outside it.
    // The error handler XvfbServer installs lets that come back as null instead of ending the
    // process.
    XImage* image = XGetImage(d, w, x, y, 1, 1, AllPlanes, ZPixmap);
    if (image == nullptr) return ~0u;
    // Keeps the 24 colour bits, so a real pixel can never equal the ~0u that marks a failed read,
    // and WaitForPixel simply polls on.
    const uint32_t p = static_cast<uint32_t>(XGetPixel(image, 0, 0)) & 0xFFFFFF;
    XDestroyImage(image);
    return p;
  }
  // Returns 0 if no X window appears in time, so callers assert on the result before using it.
  Window WaitForXWindow(HWND hwnd) {
    Window w = 0;
    platform::PumpMessagesUntil([&] { return (w = platform::OnScreenWindowId(hwnd)) != 0; }, 10000);
    return w;
  }
  bool WaitForPixel(Window w, int x, int y, uint32_t want) {
    return platform::PumpMessagesUntil([&] { return ServerPixel(w, x, y) == want; }, 10000);
  }
  void SendKey(Window w, KeySym keysym) {
    Display* d = server_->display();
    XKeyEvent key{};
    key.type = KeyPress;
    key.display = d;
    key.window = w;
    key.root = DefaultRootWindow(d);
    key.time = CurrentTime;
    key.same_screen = True;
    // X key events carry keycodes, so the keysym is looked up in the server's own keyboard map.
    key.keycode = XKeysymToKeycode(d, keysym);
    XSendEvent(d, w, True, KeyPressMask, reinterpret_cast<XEvent*>(&key));
    // Xlib buffers requests; without the flush the event could stay in this process while the
    // caller waits for its message.
    XFlush(d);
  }

  std::unique_ptr<velmora::test::XvfbServer> server_;
  std::vector<HWND> windows_;
};

TEST_F(ViewOnScreenX11, AShownWindowsPixelsReachTheServerAndFollowItsSurface) {
  HWND page = Make(nullptr, 10, 10, 200, 150, WS_OVERLAPPED | WS_VISIBLE);
  HWND child = Make(page, 50, 40, 60, 30, WS_CHILD | WS_VISIBLE);
  Fill(page, RGB(0, 0, 255));
  Fill(child, RGB(255, 255, 0));
  ASSERT_TRUE(platform::EnableOnScreenView());
  EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 1280) << "the display's size";
  const Window w = WaitForXWindow(page);
  ASSERT_NE(w, 0u);
  EXPECT_TRUE(WaitForPixel(w, 5, 5, 0x0000FF));
  // The child covers x 50 to 109 and y 40 to 69 of the page, so (60, 50) is inside it and (5, 5)
  // is page only.
  EXPECT_TRUE(WaitForPixel(w, 60, 50, 0xFFFF00)) << "children are composed into the picture";
  Fill(page, RGB(0, 200, 0));
  // COLORREF keeps red in the low byte while the server's pixel has it on top: RGB(0, 200, 0)
  // reads as 0x00C800, and the earlier RGB(0, 0, 255) as 0x0000FF.
  EXPECT_TRUE(WaitForPixel(w, 5, 5, 0x00C800)) << "a change of the surface is pushed";
  EXPECT_EQ(ServerPixel(w, 60, 50), 0xFFFF00u);
  // Windows shown after the view started appear too.
  HWND later = Make(nullptr, 300, 10, 50, 50, WS_OVERLAPPED);
  Fill(later, RGB(255, 0, 255));
  ShowWindow(later, SW_SHOW);
  const Window w2 = WaitForXWindow(later);
  ASSERT_NE(w2, 0u);
  EXPECT_TRUE(WaitForPixel(w2, 10, 10, 0xFF00FF));
  DestroyWindow(later);
  EXPECT_TRUE(
      platform::PumpMessagesUntil([&] { return platform::OnScreenWindowId(later) == 0; }, 10000));
}

TEST_F(ViewOnScreenX11, OnlyWhatWasWrittenIsPutAndTheSurfaceIsTheServersMemory) {
  HWND page = Make(nullptr, 10, 10, 200, 150, WS_OVERLAPPED | WS_VISIBLE);
  HWND child = Make(page, 50, 40, 60, 30, WS_CHILD | WS_VISIBLE);
  Fill(page, RGB(0, 0, 255));
  Fill(child, RGB(255, 255, 0));
  ASSERT_TRUE(platform::EnableOnScreenView());
  const Window w = WaitForXWindow(page);
  ASSERT_NE(w, 0u);
  ASSERT_TRUE(WaitForPixel(w, 60, 50, 0xFFFF00));
  ASSERT_TRUE(WaitForPixel(w, 5, 5, 0x0000FF));
  // Drawing goes straight into memory the server reads: both surfaces live in it.
  EXPECT_NE(platform::SurfaceMemoryOwner(page), nullptr);
  EXPECT_NE(platform::SurfaceMemoryOwner(child), nullptr);
  // The whole child written red, but a lock that says it wrote only its top-left corner: only
  // that corner is put.
  {
    platform::SurfaceLock lock(child);
    const platform::SurfaceView& v = lock.view();
    for (int y = 0; y < v.height; ++y)
      for (int x = 0; x < v.width; ++x) v.pixels[y * v.stride + x] = 0x00FF0000;
    // Page point (55, 45) is child point (5, 5), inside this rectangle; (70, 60) is child point
    // (20, 20), outside it, so the server keeps the old yellow there.
    lock.MarkWritten(RECT{0, 0, 10, 10});
  }
  EXPECT_TRUE(WaitForPixel(w, 55, 45, 0xFF0000));
  EXPECT_EQ(ServerPixel(w, 70, 60), 0xFFFF00u) << "beyond what the lock said it wrote";
  // The page written under its child: the child, as its surface is, shows over it.
  Fill(page, RGB(0, 200, 0));
  EXPECT_TRUE(WaitForPixel(w, 5, 5, 0x00C800));
  // Red now, though no lock marked it: writing the page puts this area again, and the child's
  // surface has held red here since the loop above.
  EXPECT_EQ(ServerPixel(w, 70, 60), 0xFF0000u) << "the child stays on top";
  // A resized child goes back to memory of its own, then into the server's again.
  ASSERT_TRUE(MoveWindow(child, 50, 40, 80, 40, TRUE));
  Fill(child, RGB(255, 0, 255));
  // Child point (75, 35), outside the old 60 x 30 and inside the new 80 x 40, so it shows the new
  // size arrived.
  EXPECT_TRUE(WaitForPixel(w, 125, 75, 0xFF00FF));
  EXPECT_NE(platform::SurfaceMemoryOwner(child), nullptr);
  // Off again: the surfaces keep their pixels and take drawing as before.
  platform::DisableOnScreenView();
  Fill(child, RGB(1, 2, 3));
  // Row 60, column 70 of a picture 200 pixels wide, which is child point (20, 20).
  EXPECT_EQ(platform::ComposeWindow(page).pixels[60 * 200 + 70] & 0xFFFFFF, 0x010203u);
}

TEST_F(ViewOnScreenX11, KeysArriveAsKeyDownMessages) {
  HWND page = Make(nullptr, 0, 0, 100, 100, WS_OVERLAPPED | WS_VISIBLE);
  ASSERT_TRUE(platform::EnableOnScreenView());
  const Window w = WaitForXWindow(page);
  ASSERT_NE(w, 0u);
  struct Case {
    KeySym keysym;
    WPARAM vk;
  } cases[] = {{XK_Escape, VK_ESCAPE}, {XK_Return, VK_RETURN}, {XK_a, 'A'}, {XK_7, '7'}};
  // Only presses are sent, with no modifier state; virtual key codes for letters are the capitals,
  // so XK_a is expected as 'A'.
  for (const auto& c : cases) {
    SendKey(w, c.keysym);
    EXPECT_TRUE(
        platform::PumpMessagesUntil([&] { return Received(page, WM_KEYDOWN, c.vk); }, 10000))
        << c.vk;
  }
}

TEST_F(ViewOnScreenX11, ClosingPostsWmCloseAndResizingSendsWmSize) {
  HWND page = Make(nullptr, 0, 0, 160, 120, WS_OVERLAPPED | WS_VISIBLE);
  ASSERT_TRUE(platform::EnableOnScreenView());
  const Window w = WaitForXWindow(page);
  ASSERT_NE(w, 0u);
  Display* d = server_->display();
  // Plays the window manager, which Xvfb does not have: a close button arrives as this client
  // message. With an empty event mask the server delivers it to the client that created the
  // window.
  XEvent close{};
  close.xclient.type = ClientMessage;
  close.xclient.window = w;
  close.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
  close.xclient.format = 32;
  close.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False));
  XSendEvent(d, w, False, NoEventMask, &close);
  XFlush(d);
  EXPECT_TRUE(platform::PumpMessagesUntil([&] { return Received(page, WM_CLOSE, 0); }, 10000));
  // Holds only because RecordingProc swallows WM_CLOSE; the resize below needs the window alive.
  EXPECT_TRUE(IsWindow(page));

  XResizeWindow(d, w, 240, 180);
  XFlush(d);
  ASSERT_TRUE(platform::PumpMessagesUntil(
      [&] {
        RECT r{};
        GetClientRect(page, &r);
        return r.right == 240 && r.bottom == 180;
      },
      10000));
  // Taken only after pumping has ended, because RecordingProc locks the same mutex.
  std::lock_guard lock(g_mutex);
  bool sized = false;
  // Other sizes may have been recorded too, so one match is enough. The width is in the low word
  // and the height in the high word.
  for (const auto& m : g_messages)
    sized |= m.hwnd == page && m.msg == WM_SIZE && m.lParam == MAKELPARAM(240, 180);
  EXPECT_TRUE(sized);
}

TEST_F(ViewOnScreenX11, AFullScreenPopupCoversTheDisplayOverrideRedirect) {
  ASSERT_TRUE(platform::EnableOnScreenView());
  HWND popup = Make(nullptr, 0, 0, 200, 100, WS_POPUP);
  Fill(popup, RGB(10, 20, 30));
  SetWindowPos(popup, HWND_TOPMOST, 0, 0, GetSystemMetrics(SM_CXSCREEN),
               GetSystemMetrics(SM_CYSCREEN), SWP_SHOWWINDOW);
  // The view may first show the popup at its old size and then make its X window anew as a
  // full-screen one (override-redirect is fixed at creation): wait for that one.
  Window w = 0;
  XWindowAttributes attributes{};
  ASSERT_TRUE(platform::PumpMessagesUntil(
      [&] {
        w = platform::OnScreenWindowId(popup);
        // The X window may be replaced between the two calls; the attributes request then returns
        // 0 and the next round asks for the new id.
        return w != 0 && XGetWindowAttributes(server_->display(), w, &attributes) &&
               attributes.override_redirect;
      },
      10000));
  EXPECT_TRUE(attributes.override_redirect);
  EXPECT_EQ(attributes.width, 1280);
  EXPECT_EQ(attributes.height, 720);
  EXPECT_EQ(attributes.x, 0);
  EXPECT_EQ(attributes.y, 0);
  Fill(popup, RGB(10, 20, 30));
  // The last pixel of a 1280 x 720 display, far outside the popup's first 200 x 100; RGB(10, 20,
  // 30) is 0x0A141E.
  EXPECT_TRUE(WaitForPixel(w, 1279, 719, 0x0A141E));
  SendKey(w, XK_Escape);
  EXPECT_TRUE(
      platform::PumpMessagesUntil([&] { return Received(popup, WM_KEYDOWN, VK_ESCAPE); }, 10000));
}

TEST_F(ViewOnScreenX11, TurningTheViewOffLeavesWindowsHeadless) {
  // Differs from the server's 1280 x 720, so the checks below can tell which of the two sizes is
  // reported.
  platform::SetScreenSize(640, 480);
  HWND page = Make(nullptr, 0, 0, 100, 100, WS_OVERLAPPED | WS_VISIBLE);
  ASSERT_TRUE(platform::EnableOnScreenView());
  EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 1280);
  ASSERT_NE(WaitForXWindow(page), 0u);
  platform::DisableOnScreenView();
  EXPECT_FALSE(platform::OnScreenViewActive());
  EXPECT_EQ(platform::OnScreenWindowId(page), 0u);
  EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 640) << "the headless size as before";
  Fill(page, RGB(1, 2, 3));
  EXPECT_EQ(platform::ComposeWindow(page).pixels[0] & 0xFFFFFF, 0x010203u);
}

}  // namespace
