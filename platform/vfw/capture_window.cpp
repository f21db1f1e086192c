// Capture windows: the WM_CAP_* messages over a driver from the platform's list, and the
// streaming thread that hands frames to the callback.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/vfw/barcode.h"
#include "platform/vfw/capture.h"
#include "platform/vfw/capture_driver.h"
#include "platform/win/window.h"

namespace {

using platform::capture::CaptureDriver;
using platform::capture::FrameFormat;
using Clock = std::chrono::steady_clock;

constexpr char kClassName[] = "VelmoraCaptureWindow";
constexpr DWORD kDefaultMicroSecPerFrame = 66667;  // 15 frames per second
constexpr DWORD kMinMicroSecPerFrame = 1000;

std::atomic<uint64_t> g_framesDelivered{0};

CAPTUREPARMS DefaultParms() {
  CAPTUREPARMS p{};
  p.dwRequestMicroSecPerFrame = kDefaultMicroSecPerFrame;
  p.wPercentDropForError = 10;
  p.fYield = FALSE;
  p.wNumVideoRequested = 5;
  p.wStepCaptureAverageFrames = 5;
  p.AVStreamMaster = AVSTREAMMASTER_AUDIO;
  return p;
}

// The state of one capture window. The window's thread owns every field except those
// under `mutex`, which the streaming thread reads and writes too. The driver is used by
// the streaming thread only while it runs; the window's thread touches it only when no
// stream runs.
struct CaptureWindow {
  HWND hwnd = nullptr;
  std::unique_ptr<CaptureDriver> driver;
  std::string entry;  // the driver list's entry the driver was opened from
  CAPTUREPARMS parms = DefaultParms();
  std::thread streamer;
  // Set while the window's thread waits for the streaming thread: a message that the
  // callback sends meanwhile and that would wait again does not.
  bool waiting = false;

  std::mutex mutex;
  std::condition_variable cv;
  CAPVIDEOCALLBACK callback = nullptr;
  LONG_PTR userData = 0;
  bool callbackRunning = false;
  bool stopRequested = false;
  bool streamEnded = false;
  DWORD microSecPerFrame = kDefaultMicroSecPerFrame;
};

CaptureWindow* StateOf(HWND hwnd) {
  return reinterpret_cast<CaptureWindow*>(GetWindowLongPtrA(hwnd, GWLP_USERDATA));
}

DWORD PeriodOf(const CAPTUREPARMS& p) {
  if (p.dwRequestMicroSecPerFrame == 0) return kDefaultMicroSecPerFrame;
  return std::max(p.dwRequestMicroSecPerFrame, kMinMicroSecPerFrame);
}

// Waits on the window's thread until done() holds, answering messages sent to this thread
// meanwhile, so that a callback which sends its window a message does not hang us both.
template <typename Pred>
void WaitAnswering(CaptureWindow& w, std::unique_lock<std::mutex>& lock, Pred done) {
  w.waiting = true;
  while (!done()) {
    w.cv.wait_for(lock, std::chrono::milliseconds(2));
    if (done()) break;
    lock.unlock();
    MSG msg;
    PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE);
    lock.lock();
  }
  w.waiting = false;
}

void Stream(CaptureWindow* w, FrameFormat format) {
  std::vector<uint8_t> frame(format.FrameBytes());
  const uint32_t startMs = platform::MonotonicMilliseconds();
  Clock::time_point next = Clock::now();
  std::unique_lock lock(w->mutex);
  while (!w->stopRequested) {
    const auto period = std::chrono::microseconds(w->microSecPerFrame);
    next += period;
    const Clock::time_point now = Clock::now();
    if (next + period < now) next = now;  // fell behind: drop frames rather than burst
    if (w->cv.wait_until(lock, next, [w] { return w->stopRequested; })) break;
    lock.unlock();
    const bool ok = w->driver->ReadFrame(frame);
    // A source that stopped for good ends the stream: callbacks stop as for a stop.
    const bool ended = !ok && w->driver->Ended();
    lock.lock();
    if (ended) break;
    if (!ok || w->stopRequested || w->callback == nullptr) continue;
    const CAPVIDEOCALLBACK callback = w->callback;
    const LONG_PTR userData = w->userData;
    w->callbackRunning = true;
    lock.unlock();
    VIDEOHDR header{};
    header.lpData = frame.data();
    header.dwBufferLength = static_cast<DWORD>(frame.size());
    header.dwBytesUsed = static_cast<DWORD>(frame.size());
    const uint32_t captured = w->driver->CaptureTime().value_or(platform::MonotonicMilliseconds());
    // A picture the source had before the stream began counts as taken at its start.
    header.dwTimeCaptured = static_cast<int32_t>(captured - startMs) > 0 ? captured - startMs : 0;
    header.dwUser = static_cast<DWORD_PTR>(userData);
    header.dwFlags = VHDR_DONE | VHDR_PREPARED | VHDR_KEYFRAME;
    g_framesDelivered.fetch_add(1, std::memory_order_relaxed);
    callback(w->hwnd, &header);
    lock.lock();
    w->callbackRunning = false;
    w->cv.notify_all();
  }
  w->streamEnded = true;
  w->cv.notify_all();
}

// True while a streaming thread runs; one that has ended by itself is joined here.
bool Streaming(CaptureWindow& w) {
  if (!w.streamer.joinable()) return false;
  bool ended;
  {
    std::lock_guard lock(w.mutex);
    ended = w.streamEnded;
  }
  if (ended) w.streamer.join();
  return !ended;
}

// Ends streaming; returns once the streaming thread, and so any callback, has finished.
// Asked from inside another wait of this window (a callback sent it), it only asks the
// thread to end: the outer wait, or the next stop, finishes the job.
void StopStreaming(CaptureWindow& w) {
  if (!w.streamer.joinable()) return;
  std::unique_lock lock(w.mutex);
  w.stopRequested = true;
  w.cv.notify_all();
  if (w.waiting) return;
  WaitAnswering(w, lock, [&w] { return w.streamEnded; });
  lock.unlock();
  w.streamer.join();
}

LRESULT StartStreaming(CaptureWindow& w) {
  if (!w.driver || Streaming(w)) return FALSE;
  std::lock_guard lock(w.mutex);
  w.stopRequested = false;
  w.streamEnded = false;
  w.microSecPerFrame = PeriodOf(w.parms);
  w.streamer = std::thread(Stream, &w, w.driver->Format());
  return TRUE;
}

LRESULT SetCallback(CaptureWindow& w, CAPVIDEOCALLBACK callback) {
  std::unique_lock lock(w.mutex);
  if (w.callback == callback) return TRUE;
  w.callback = callback;
  // The old callback may be running: whoever replaced it may free what it uses.
  if (!w.waiting) WaitAnswering(w, lock, [&w] { return !w.callbackRunning; });
  return TRUE;
}

LRESULT Connect(CaptureWindow& w, WPARAM index) {
  StopStreaming(w);
  if (Streaming(w)) return FALSE;  // asked from a callback of this window: not now
  w.driver.reset();
  const auto list = platform::capture::CaptureDriverList();
  if (index >= list.size()) return FALSE;
  w.driver = platform::capture::OpenCaptureDriver(list[index]);
  w.entry = w.driver ? list[index] : std::string();
  return w.driver ? TRUE : FALSE;
}

// Copies text, cut to fit and zero-terminated, into a buffer of size bytes.
BOOL CopyText(const std::string& text, LPSTR out, size_t size) {
  if (out == nullptr || size == 0) return FALSE;
  const size_t n = std::min(text.size(), size - 1);
  std::memcpy(out, text.data(), n);
  out[n] = '\0';
  return TRUE;
}

LRESULT DriverText(CaptureWindow& w, WPARAM size, LPARAM buffer, bool version) {
  if (!w.driver) return FALSE;
  const auto d = platform::capture::DescribeCaptureDriver(w.entry);
  if (!d) return FALSE;
  return CopyText(version ? d->version : d->name, reinterpret_cast<LPSTR>(buffer), size);
}

LRESULT Disconnect(CaptureWindow& w) {
  if (!w.driver) return FALSE;
  StopStreaming(w);
  if (Streaming(w)) return FALSE;  // asked from a callback of this window: not now
  w.driver.reset();
  return TRUE;
}

LRESULT SetVideoFormat(CaptureWindow& w, WPARAM size, const BITMAPINFO* info) {
  if (!w.driver || Streaming(w) || info == nullptr || size < sizeof(BITMAPINFOHEADER)) return FALSE;
  const BITMAPINFOHEADER& h = info->bmiHeader;
  if (h.biSize < sizeof(BITMAPINFOHEADER) || h.biPlanes != 1 || h.biCompression != BI_RGB ||
      h.biWidth <= 0 || h.biHeight <= 0 || (h.biBitCount != 24 && h.biBitCount != 16))
    return FALSE;
  const FrameFormat format{h.biWidth, h.biHeight, h.biBitCount};
  if (h.biSizeImage != 0 && h.biSizeImage != format.FrameBytes()) return FALSE;
  return w.driver->SetFormat(format) ? TRUE : FALSE;
}

LRESULT GetVideoFormat(CaptureWindow& w, WPARAM size, BITMAPINFO* info) {
  if (!w.driver) return 0;
  if (info == nullptr || size == 0) return sizeof(BITMAPINFO);
  const FrameFormat f = w.driver->Format();
  BITMAPINFO out{};
  out.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  out.bmiHeader.biWidth = f.width;
  out.bmiHeader.biHeight = f.height;
  out.bmiHeader.biPlanes = 1;
  out.bmiHeader.biBitCount = static_cast<WORD>(f.bitCount);
  out.bmiHeader.biCompression = BI_RGB;
  out.bmiHeader.biSizeImage = static_cast<DWORD>(f.FrameBytes());
  const size_t n = std::min<size_t>(size, sizeof out);
  std::memcpy(info, &out, n);
  return static_cast<LRESULT>(n);
}

LRESULT CALLBACK CaptureWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  CaptureWindow* w = StateOf(hwnd);
  switch (msg) {
    case WM_CREATE: {
      auto* state = new CaptureWindow;
      state->hwnd = hwnd;
      SetWindowLongPtrA(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(state));
      return 0;
    }
    case WM_DESTROY:
      // Destroyed from a callback of its own while a stop waits, the state is left to
      // that thread rather than freed under it.
      if (w != nullptr) {
        StopStreaming(*w);
        if (!Streaming(*w)) {
          SetWindowLongPtrA(hwnd, GWLP_USERDATA, 0);
          delete w;
        }
      }
      return 0;
    default:
      break;
  }
  if (w == nullptr || msg < WM_CAP_START || msg > WM_CAP_ABORT)
    return DefWindowProcA(hwnd, msg, wParam, lParam);
  switch (msg) {
    case WM_CAP_DRIVER_CONNECT:
      return Connect(*w, wParam);
    case WM_CAP_DRIVER_DISCONNECT:
      return Disconnect(*w);
    case WM_CAP_DRIVER_GET_NAME:
      return DriverText(*w, wParam, lParam, false);
    case WM_CAP_DRIVER_GET_VERSION:
      return DriverText(*w, wParam, lParam, true);
    case WM_CAP_GET_SEQUENCE_SETUP:
      if (lParam == 0 || wParam == 0) return FALSE;
      std::memcpy(reinterpret_cast<void*>(lParam), &w->parms,
                  std::min<size_t>(wParam, sizeof w->parms));
      return TRUE;
    case WM_CAP_SET_SEQUENCE_SETUP: {
      if (lParam == 0 || wParam == 0) return FALSE;
      std::memcpy(&w->parms, reinterpret_cast<const void*>(lParam),
                  std::min<size_t>(wParam, sizeof w->parms));
      std::lock_guard lock(w->mutex);
      w->microSecPerFrame = PeriodOf(w->parms);  // a running stream takes it from its next frame
      return TRUE;
    }
    case WM_CAP_SET_VIDEOFORMAT:
      return SetVideoFormat(*w, wParam, reinterpret_cast<const BITMAPINFO*>(lParam));
    case WM_CAP_GET_VIDEOFORMAT:
      return GetVideoFormat(*w, wParam, reinterpret_cast<BITMAPINFO*>(lParam));
    case WM_CAP_SET_CALLBACK_VIDEOSTREAM:
      return SetCallback(*w, reinterpret_cast<CAPVIDEOCALLBACK>(lParam));
    case WM_CAP_GET_USER_DATA: {
      std::lock_guard lock(w->mutex);
      return w->userData;
    }
    case WM_CAP_SET_USER_DATA: {
      std::lock_guard lock(w->mutex);
      w->userData = lParam;
      return TRUE;
    }
    case WM_CAP_SEQUENCE_NOFILE:
      return StartStreaming(*w);
    case WM_CAP_STOP:
    case WM_CAP_ABORT:
      if (!Streaming(*w)) return w->driver ? TRUE : FALSE;
      StopStreaming(*w);
      return TRUE;
    default:
      return FALSE;
  }
}

bool RegisterCaptureClass() {
  static const bool registered = [] {
    WNDCLASSA wc{};
    wc.lpfnWndProc = CaptureWindowProc;
    wc.lpszClassName = kClassName;
    return RegisterClassA(&wc) != 0;
  }();
  return registered;
}

}  // namespace

// capCreateCaptureWindowA: a capture window of this platform's class.
HWND capCreateCaptureWindowA(LPCSTR windowName, DWORD style, int x, int y, int width, int height,
                             HWND parent, int id) {
  if (!RegisterCaptureClass()) return nullptr;
  if ((style & WS_CHILD) && parent == nullptr) return nullptr;
  return CreateWindowExA(0, kClassName, windowName ? windowName : "", style, x, y, width, height,
                         parent, reinterpret_cast<HMENU>(static_cast<intptr_t>(id)), nullptr,
                         nullptr);
}

// capGetDriverDescriptionA: the driver list's entry at index, described.
BOOL capGetDriverDescriptionA(UINT index, LPSTR name, int nameBytes, LPSTR version,
                              int versionBytes) {
  const auto list = platform::capture::CaptureDriverList();
  if (index >= list.size()) return FALSE;
  const auto d = platform::capture::DescribeCaptureDriver(list[index]);
  if (!d) return FALSE;
  if (name != nullptr && nameBytes > 0) CopyText(d->name, name, static_cast<size_t>(nameBytes));
  if (version != nullptr && versionBytes > 0)
    CopyText(d->version, version, static_cast<size_t>(versionBytes));
  return TRUE;
}

namespace platform {

uint64_t CaptureFramesDelivered() {
  return g_framesDelivered.load(std::memory_order_relaxed);
}

}  // namespace platform
