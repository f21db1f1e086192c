// Capture windows over GStreamer sources, as the control drives them: streaming at the
// requested period, the driver's name and version, and sources that fail at start, end
// after 20 pictures, fail mid-stream (a camera unplugged) or stall. Each is told once on
// standard error, streaming ends, and stop and disconnect return.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/vfw/capture.h"
#include "platform/win/window.h"
#include "tests/support/gdi_canvas.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Seen {
  std::mutex mutex;
  std::vector<Clock::time_point> times;
  std::vector<DWORD> captured;
  std::vector<DWORD> bytes;
};
Seen g_seen;

LRESULT CALLBACK Record(HWND, LPVIDEOHDR hdr) {
  std::lock_guard lock(g_seen.mutex);
  g_seen.times.push_back(Clock::now());
  g_seen.captured.push_back(hdr->dwTimeCaptured);
  g_seen.bytes.push_back(hdr->dwBytesUsed);
  return TRUE;
}

void Clear() {
  std::lock_guard lock(g_seen.mutex);
  g_seen.times.clear();
  g_seen.captured.clear();
  g_seen.bytes.clear();
}

size_t Count() {
  std::lock_guard lock(g_seen.mutex);
  return g_seen.times.size();
}

bool WaitFor(size_t frames, std::chrono::milliseconds limit) {
  const auto end = Clock::now() + limit;
  while (Count() < frames) {
    if (Clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// How often text occurs in s.
size_t Occurrences(const std::string& s, const std::string& text) {
  size_t n = 0;
  for (size_t at = s.find(text); at != std::string::npos; at = s.find(text, at + 1)) ++n;
  return n;
}

class GstCaptureWindow : public ::testing::Test {
 protected:
  void TearDown() override {
    if (IsWindow(hwnd_)) DestroyWindow(hwnd_);
  }

  // Connects a hidden capture window to a one-entry driver list.
  LRESULT Connect(const std::string& entry) {
    setenv("CAPTURE_DRIVERS", entry.c_str(), 1);
    hwnd_ = capCreateCaptureWindowA(nullptr, 0, 0, 0, 0, 0, nullptr, 0);
    if (hwnd_ == nullptr) return FALSE;
    return Send(WM_CAP_DRIVER_CONNECT, 0);
  }
  LRESULT Send(UINT msg, WPARAM w = 0, LPARAM l = 0) { return SendMessageA(hwnd_, msg, w, l); }

  void Stream(int width, int height, int bits, DWORD microSecPerFrame) {
    BITMAPINFO info = velmora::test::DibInfo(width, height, bits);
    ASSERT_TRUE(Send(WM_CAP_SET_VIDEOFORMAT, sizeof info, reinterpret_cast<LPARAM>(&info)));
    CAPTUREPARMS parms{};
    ASSERT_TRUE(Send(WM_CAP_GET_SEQUENCE_SETUP, sizeof parms, reinterpret_cast<LPARAM>(&parms)));
    parms.dwRequestMicroSecPerFrame = microSecPerFrame;
    ASSERT_TRUE(Send(WM_CAP_SET_SEQUENCE_SETUP, sizeof parms, reinterpret_cast<LPARAM>(&parms)));
    ASSERT_TRUE(Send(WM_CAP_SET_CALLBACK_VIDEOSTREAM, 0, reinterpret_cast<LPARAM>(&Record)));
    ASSERT_TRUE(Send(WM_CAP_SEQUENCE_NOFILE));
  }

  // Stop, callback removal and disconnect, each timed.
  std::chrono::milliseconds StopAll() {
    const auto start = Clock::now();
    EXPECT_TRUE(Send(WM_CAP_STOP));
    EXPECT_TRUE(Send(WM_CAP_SET_CALLBACK_VIDEOSTREAM, 0, 0));
    EXPECT_TRUE(Send(WM_CAP_DRIVER_DISCONNECT));
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
  }

  HWND hwnd_ = nullptr;
};

// The period the control asks for (10 and 25 frames a second), from a 30 a second source:
// callbacks never come faster than asked, each with a picture taken later than the last.
TEST_F(GstCaptureWindow, StreamsAtTheRequestedPeriodWithRisingCaptureTimes) {
  struct Case {
    int bits;
    DWORD period;
  } cases[] = {{24, 100000}, {16, 40000}};
  for (const auto& c : cases) {
    Clear();
    ASSERT_TRUE(Connect("gst:videotestsrc is-live=true ! video/x-raw,framerate=30/1"));
    Stream(352, 288, c.bits, c.period);
    ASSERT_TRUE(WaitFor(8, std::chrono::seconds(20))) << Count();
    EXPECT_LT(StopAll(), std::chrono::seconds(3));
    std::lock_guard lock(g_seen.mutex);
    const double seconds = std::chrono::duration<double>(g_seen.times[7] - g_seen.times[0]).count();
    EXPECT_GE(seconds, 7 * c.period / 1e6 * 0.85) << c.bits << " bits";
    for (size_t i = 1; i < g_seen.captured.size(); ++i)
      EXPECT_GT(g_seen.captured[i], g_seen.captured[i - 1]) << i;
    for (DWORD b : g_seen.bytes) EXPECT_EQ(b, 352u * 288u * static_cast<DWORD>(c.bits / 8));
    DestroyWindow(hwnd_);
  }
}

TEST_F(GstCaptureWindow, NamesItsDriverAndVersion) {
  ASSERT_TRUE(Connect("gst:videotestsrc is-live=true pattern=ball"));
  char name[80] = {}, version[80] = {};
  ASSERT_TRUE(Send(WM_CAP_DRIVER_GET_NAME, sizeof name, reinterpret_cast<LPARAM>(name)));
  ASSERT_TRUE(Send(WM_CAP_DRIVER_GET_VERSION, sizeof version, reinterpret_cast<LPARAM>(version)));
  EXPECT_STREQ(name, "GStreamer: videotestsrc is-live=true pattern=ball");
  EXPECT_EQ(std::string(version).rfind("GStreamer 1.", 0), 0u) << version;
  // Cut to the buffer, still terminated.
  char small[10];
  ASSERT_TRUE(Send(WM_CAP_DRIVER_GET_NAME, sizeof small, reinterpret_cast<LPARAM>(small)));
  EXPECT_STREQ(small, "GStreamer");

  setenv("CAPTURE_DRIVERS", "pattern;gst:videotestsrc;file:/tmp/x.y4m;camera:7;webcam", 1);
  struct Case {
    UINT index;
    BOOL ok;
    const char* name;
  } cases[] = {
      {0, TRUE, "Test pattern with a capture-time barcode"},
      {1, TRUE, "GStreamer: videotestsrc"},
      {2, TRUE, "YUV4MPEG2 file /tmp/x.y4m"},
      {3, FALSE, ""},  // no such camera
      {4, FALSE, ""},  // no such driver
      {5, FALSE, ""},  // past the list
  };
  for (const auto& c : cases) {
    char n[80] = {}, v[80] = {};
    EXPECT_EQ(capGetDriverDescriptionA(c.index, n, sizeof n, v, sizeof v), c.ok) << c.index;
    EXPECT_STREQ(n, c.name) << c.index;
  }
}

struct Fault {
  const char* what;
  const char* entry;
  bool connects;
  const char* told;  // on standard error, once
  size_t atMost;     // callbacks
};

TEST_F(GstCaptureWindow, SourcesThatFailEndOrStallStopCleanly) {
  const Fault faults[] = {
      {"error at start", "gst:filesrc location=/nonexistent/clip.mp4 ! decodebin", false,
       "No such file", 0},
      {"missing element", "gst:nosuchcamerasrc", false, "no element 'nosuchcamerasrc'", 0},
      {"end after 20 pictures", "gst:videotestsrc is-live=true num-buffers=20", true,
       "end of stream", 20},
      {"error mid-stream (unplugged)", "gst:videotestsrc is-live=true ! identity error-after=12",
       true, "Failed after iterations as requested", 12},
  };
  for (const auto& f : faults) {
    Clear();
    testing::internal::CaptureStderr();
    const LRESULT connected = Connect(f.entry);
    EXPECT_EQ(connected != 0, f.connects) << f.what;
    if (connected) {
      Stream(176, 144, 16, 40000);
      // Streaming ends by itself: no callback comes for a while.
      size_t last = SIZE_MAX;
      const auto end = Clock::now() + std::chrono::seconds(20);
      while (Count() != last && Clock::now() < end) {
        last = Count();
        std::this_thread::sleep_for(std::chrono::milliseconds(600));
      }
      EXPECT_GE(Count(), 1u) << f.what;
      EXPECT_LE(Count(), f.atMost) << f.what;
      EXPECT_LT(StopAll(), std::chrono::seconds(3)) << f.what;
    }
    DestroyWindow(hwnd_);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(Occurrences(err, f.told), 1u) << f.what << ": " << err;
  }
}

// A source that gives one picture and then nothing (a frame rate of one in 30 s).
TEST_F(GstCaptureWindow, AStalledSourceStillStopsAndDisconnects) {
  ASSERT_TRUE(Connect("gst:videotestsrc is-live=true ! video/x-raw,framerate=1/30"));
  Stream(352, 288, 24, 100000);
  ASSERT_TRUE(WaitFor(1, std::chrono::seconds(10)));
  std::this_thread::sleep_for(std::chrono::milliseconds(700));
  EXPECT_EQ(Count(), 1u);
  EXPECT_LT(StopAll(), std::chrono::seconds(3));
  const auto start = Clock::now();
  DestroyWindow(hwnd_);
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(3));
}

}  // namespace
