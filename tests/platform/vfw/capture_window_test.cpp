// Capture windows driven by WM_CAP_* messages, as the control drives them.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/vfw/barcode.h"
#include "platform/vfw/capture.h"
#include "platform/win/window.h"
#include "tests/platform/vfw/y4m_writer.h"
#include "tests/support/gdi_canvas.h"

namespace {

using Clock = std::chrono::steady_clock;

// What callbacks saw; callbacks are plain function pointers, so this is process-wide.
struct Seen {
  // Guards the four vectors and otherThread, which callbacks write while the test reads. The
  // counters and switches below are atomic and need no lock.
  std::mutex mutex;
  // The four vectors grow together under one lock, so index i means the same callback in each of
  // them.
  std::vector<Clock::time_point> times;
  std::vector<std::vector<uint8_t>> frames;
  std::vector<DWORD> flags;
  std::vector<HWND> windows;
  // Holds until a callback is caught on the test's thread. ClearSeen does not restore it, so one
  // such callback shows in later checks of the same process too.
  bool otherThread = true;
  std::thread::id testThread = std::this_thread::get_id();
  // Raised first and matched by left at the very end of Record: entered > left means a callback is
  // inside, equal counts mean that none is.
  std::atomic<int> entered{0};
  std::atomic<int> left{0};
  // How long each callback lingers. Tests that raise it set it back to 0, since the value would
  // otherwise slow every later stream.
  std::atomic<int> sleepMs{0};
  std::atomic<bool> askSetup{false};
  std::atomic<int> setupAnswers{0};
  // One callback holds its question until the window's thread is inside a stop.
  std::atomic<bool> holdForStop{false};
  // Set by the test just before it sends WM_CAP_STOP; the held callback waits for it before asking
  // its question.
  std::atomic<bool> stopping{false};
  std::atomic<int> held{0};
  std::atomic<int> answeredInStop{0};
};
// Shared by all tests of the process, and its counters are never reset, so checks on entered
// compare it with left or with an earlier reading rather than with a fixed number.
Seen g_seen;

// Runs on the streaming thread. It notes the frame, then, as the switches say, asks its window a
// question or sleeps, and counts itself out last, so that a test can tell a running callback from
// a finished one.
LRESULT CALLBACK Record(HWND hwnd, LPVIDEOHDR hdr) {
  g_seen.entered++;
  {
    // The lock ends with this block, before the question and the sleep. Held any longer, it could
    // block a test in FrameCount while the callback waits for that same thread to answer.
    std::lock_guard lock(g_seen.mutex);
    g_seen.times.push_back(Clock::now());
    // The bytes are copied, so the frames can still be examined after the callback has returned
    // and the stream has ended.
    g_seen.frames.emplace_back(hdr->lpData, hdr->lpData + hdr->dwBytesUsed);
    g_seen.flags.push_back(hdr->dwFlags);
    g_seen.windows.push_back(hwnd);
    if (std::this_thread::get_id() == g_seen.testThread) g_seen.otherThread = false;
  }
  // The exchange clears the switch as it reads it, so exactly one callback takes the hold and
  // later ones pass by.
  if (g_seen.holdForStop.exchange(false)) {
    g_seen.held++;
    // The limit lets the callback go on if the stop never comes, instead of holding the streaming
    // thread for good.
    const auto end = Clock::now() + std::chrono::seconds(10);
    while (!g_seen.stopping && Clock::now() < end) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    CAPTUREPARMS parms{};
    // Sent from another thread, this returns only after the window's thread has handled it. During
    // a stop it can therefore succeed only if the waiting thread still answers messages.
    if (SendMessageA(hwnd, WM_CAP_GET_SEQUENCE_SETUP, sizeof parms,
                     reinterpret_cast<LPARAM>(&parms)))
      g_seen.answeredInStop++;
  } else if (g_seen.askSetup) {
    // A callback may talk to its own window while the window's thread waits for it.
    CAPTUREPARMS parms{};
    if (SendMessageA(hwnd, WM_CAP_GET_SEQUENCE_SETUP, sizeof parms,
                     reinterpret_cast<LPARAM>(&parms)))
      g_seen.setupAnswers++;
  }
  if (int ms = g_seen.sleepMs) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
  g_seen.left++;
  return TRUE;
}

// Leaves g_seen alone, so once it has replaced Record, any further rise of entered would prove
// that the old callback was still being called.
LRESULT CALLBACK Other(HWND, LPVIDEOHDR) {
  return TRUE;
}

// Empties only the recorded frames and their data; counters and switches keep their values. It
// belongs before the start of a stream, so that index 0 is the first frame of that stream.
void ClearSeen() {
  std::lock_guard lock(g_seen.mutex);
  g_seen.times.clear();
  g_seen.frames.clear();
  g_seen.flags.clear();
  g_seen.windows.clear();
}

size_t FrameCount() {
  std::lock_guard lock(g_seen.mutex);
  return g_seen.frames.size();
}

// Polls without handling messages, so it suits conditions the streaming thread meets alone. A
// condition that needs an answer from this thread's window has to use PumpMessagesUntil instead.
// The condition is tested before the time, so one already met succeeds at once.
bool WaitFor(const std::function<bool()>& pred, int timeoutMs = 10000) {
  const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!pred()) {
    if (Clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

class VfwCaptureWindow : public ::testing::Test {
 protected:
  void SetUp() override { setenv("CAPTURE_DRIVERS", "pattern", 1); }
  void TearDown() override {
    // Several tests destroy their window themselves, and one never sets hwnd_; the check covers
    // both.
    if (IsWindow(hwnd_)) DestroyWindow(hwnd_);
  }

  // Overwrites hwnd_, and TearDown knows only the last window, so tests that create windows in a
  // loop destroy each one before the next.
  HWND Create() {
    hwnd_ = capCreateCaptureWindowA(nullptr, 0, 0, 0, 0, 0, nullptr, 0);
    return hwnd_;
  }
  LRESULT Send(UINT msg, WPARAM w = 0, LPARAM l = 0) { return SendMessageA(hwnd_, msg, w, l); }

  // The defaults describe a plain uncompressed format with the image size left at 0, which the
  // window accepts as unstated. A size that is given has to fit the dimensions.
  LRESULT SetFormat(int width, int height, int bits, DWORD sizeImage = 0,
                    DWORD compression = BI_RGB) {
    BITMAPINFO info = velmora::test::DibInfo(width, height, bits);
    info.bmiHeader.biCompression = compression;
    info.bmiHeader.biSizeImage = sizeImage;
    return Send(WM_CAP_SET_VIDEOFORMAT, sizeof info, reinterpret_cast<LPARAM>(&info));
  }

  void SetPeriod(DWORD microSec) {
    CAPTUREPARMS parms{};
    // The current setup is read first and sent back whole, so only the period changes and the
    // other fields keep their values.
    ASSERT_TRUE(Send(WM_CAP_GET_SEQUENCE_SETUP, sizeof parms, reinterpret_cast<LPARAM>(&parms)));
    parms.dwRequestMicroSecPerFrame = microSec;
    ASSERT_TRUE(Send(WM_CAP_SET_SEQUENCE_SETUP, sizeof parms, reinterpret_cast<LPARAM>(&parms)));
  }

  void StartStreaming(CAPVIDEOCALLBACK callback = Record) {
    // The callback is installed before streaming starts, so it sees the stream from its first
    // frame.
    ASSERT_TRUE(Send(WM_CAP_SET_CALLBACK_VIDEOSTREAM, 0, reinterpret_cast<LPARAM>(callback)));
    ASSERT_TRUE(Send(WM_CAP_SEQUENCE_NOFILE));
  }

  HWND hwnd_ = nullptr;
};

TEST_F(VfwCaptureWindow, ConnectsByIndexIntoTheDriverList) {
  struct Case {
    const char* drivers;  // nullptr: unset
    WPARAM index;
    LRESULT result;
  } cases[] = {
      {nullptr, 0, 0},
      {"", 0, 0},
      {"pattern", 0, 1},
      {"pattern", 1, 0},
      {"pattern;file:/nonexistent.y4m;pattern", 1, 0},
      {"pattern;file:/nonexistent.y4m;pattern", 2, 1},
      {"pattern", static_cast<WPARAM>(-1), 0},
  };
  // An entry that cannot be opened still takes up its index: with a missing file in the middle,
  // index 1 fails and index 2 reaches the second pattern entry.
  for (const auto& c : cases) {
    if (c.drivers)
      setenv("CAPTURE_DRIVERS", c.drivers, 1);
    else
      unsetenv("CAPTURE_DRIVERS");
    ASSERT_NE(Create(), nullptr);
    EXPECT_EQ(Send(WM_CAP_DRIVER_CONNECT, c.index), c.result)
        << (c.drivers ? c.drivers : "(unset)") << " #" << c.index;
    // Disconnecting succeeds only when a driver was connected, so the first answer equals that of
    // the connect, and the second is 0 in each case.
    EXPECT_EQ(Send(WM_CAP_DRIVER_DISCONNECT), c.result);
    EXPECT_EQ(Send(WM_CAP_DRIVER_DISCONNECT), 0);
    DestroyWindow(hwnd_);
  }
}

TEST_F(VfwCaptureWindow, ChildCaptureWindowsSitOverTheirParent) {
  WNDCLASSA wc{};
  wc.lpfnWndProc = DefWindowProcA;
  wc.lpszClassName = "CaptureTestParent";
  RegisterClassA(&wc);
  HWND parent = CreateWindowExA(0, "CaptureTestParent", "", WS_OVERLAPPED, 0, 0, 400, 300, nullptr,
                                nullptr, nullptr, nullptr);
  ASSERT_NE(parent, nullptr);
  // The handle stays in a local variable, so TearDown does not know this window; it goes away with
  // its parent at the end of the test.
  HWND child = capCreateCaptureWindowA(nullptr, WS_CHILD | WS_VISIBLE, 0, 0, 352, 288, parent, 0);
  ASSERT_NE(child, nullptr);
  EXPECT_EQ(GetParent(child), parent);
  RECT rc{};
  GetClientRect(child, &rc);
  EXPECT_EQ(rc.right, 352);
  EXPECT_EQ(rc.bottom, 288);
  EXPECT_EQ(SendMessageA(child, WM_CAP_DRIVER_CONNECT, 0, 0), 1);
  // A child style without a parent has nothing to sit on.
  EXPECT_EQ(capCreateCaptureWindowA(nullptr, WS_CHILD, 0, 0, 10, 10, nullptr, 0), nullptr);
  DestroyWindow(parent);
  EXPECT_FALSE(IsWindow(child));
}

TEST_F(VfwCaptureWindow, FormatsAcceptedAndRefused) {
  ASSERT_NE(Create(), nullptr);
  EXPECT_EQ(SetFormat(352, 288, 24), 0) << "no driver yet";
  ASSERT_EQ(Send(WM_CAP_DRIVER_CONNECT, 0), 1);
  struct Case {
    int width, height, bits;
    DWORD sizeImage, compression;
    LRESULT result;
  } cases[] = {
      {352, 288, 24, 352 * 288 * 3, BI_RGB, 1},
      {176, 144, 16, 176 * 144 * 2, BI_RGB, 1},
      {704, 576, 24, 0, BI_RGB, 1},
      {1408, 1152, 24, 1408 * 1152 * 3, BI_RGB, 1},
      {352, 288, 24, 1234, BI_RGB, 0},
      {352, 288, 24, 0, 0x32315659 /* YV12 */, 0},
      {352, -288, 24, 0, BI_RGB, 0},
      {352, 288, 32, 0, BI_RGB, 0},
      {351, 288, 24, 0, BI_RGB, 0},
      {2048, 1152, 24, 0, BI_RGB, 0},
  };
  // The cases share one connected window and run in order. The refused ones after 1408 x 1152 must
  // leave that format in place, which the query after the loop confirms.
  for (const auto& c : cases)
    EXPECT_EQ(SetFormat(c.width, c.height, c.bits, c.sizeImage, c.compression), c.result)
        << c.width << "x" << c.height << "x" << c.bits;
  BITMAPINFO info{};
  EXPECT_EQ(Send(WM_CAP_GET_VIDEOFORMAT, sizeof info, reinterpret_cast<LPARAM>(&info)),
            static_cast<LRESULT>(sizeof info));
  EXPECT_EQ(info.bmiHeader.biWidth, 1408);
  EXPECT_EQ(info.bmiHeader.biHeight, 1152);
  // A BITMAPINFOHEADER has 40 bytes, so a record of 20 cannot hold a format and is refused by its
  // stated length alone.
  EXPECT_EQ(Send(WM_CAP_SET_VIDEOFORMAT, 20, reinterpret_cast<LPARAM>(&info)), 0) << "short record";
  EXPECT_EQ(Send(WM_CAP_SET_VIDEOFORMAT, sizeof info, 0), 0) << "no record";
}

TEST_F(VfwCaptureWindow, SequenceSetupRoundTrips) {
  ASSERT_NE(Create(), nullptr);
  CAPTUREPARMS parms{};
  ASSERT_TRUE(Send(WM_CAP_GET_SEQUENCE_SETUP, sizeof parms, reinterpret_cast<LPARAM>(&parms)));
  EXPECT_GT(parms.dwRequestMicroSecPerFrame, 0u);
  parms.dwRequestMicroSecPerFrame = 40000;
  parms.wPercentDropForError = 10;
  parms.fYield = TRUE;
  parms.wNumVideoRequested = 10;
  parms.AVStreamMaster = AVSTREAMMASTER_NONE;
  // No usual BOOL value: it has to come back as 77 and not as 1. The memcmp below covers every
  // byte, so a field that is dropped or normalised on the way fails the test.
  parms.fDisableWriteCache = 77;
  ASSERT_TRUE(Send(WM_CAP_SET_SEQUENCE_SETUP, sizeof parms, reinterpret_cast<LPARAM>(&parms)));
  CAPTUREPARMS back{};
  ASSERT_TRUE(Send(WM_CAP_GET_SEQUENCE_SETUP, sizeof back, reinterpret_cast<LPARAM>(&back)));
  EXPECT_EQ(std::memcmp(&back, &parms, sizeof parms), 0);
  // A shorter record is filled only as far as it goes.
  std::vector<uint8_t> shortRecord(8, 0xEE);
  // The record is said to be 4 bytes long while the buffer has 8, so byte 4 is the first that must
  // keep its 0xEE.
  ASSERT_TRUE(Send(WM_CAP_GET_SEQUENCE_SETUP, 4, reinterpret_cast<LPARAM>(shortRecord.data())));
  EXPECT_EQ(shortRecord[4], 0xEE);
  EXPECT_FALSE(Send(WM_CAP_GET_SEQUENCE_SETUP, sizeof back, 0));
}

TEST_F(VfwCaptureWindow, StreamingNeedsADriver) {
  ASSERT_NE(Create(), nullptr);
  EXPECT_EQ(Send(WM_CAP_SEQUENCE_NOFILE), 0);
  ASSERT_EQ(Send(WM_CAP_DRIVER_CONNECT, 0), 1);
  StartStreaming();
  // A second start and a format change are refused while the stream runs, and the same format is
  // taken once the stop has returned.
  EXPECT_EQ(Send(WM_CAP_SEQUENCE_NOFILE), 0) << "already streaming";
  EXPECT_EQ(SetFormat(176, 144, 24), 0) << "format change while streaming";
  Send(WM_CAP_STOP);
  EXPECT_EQ(SetFormat(176, 144, 24), 1);
}

TEST_F(VfwCaptureWindow, DeliversWholeBottomUpFramesOnItsOwnThreadAtThePeriod) {
  struct Case {
    int width, height, bits;
  } cases[] = {{352, 288, 24}, {176, 144, 16}};
  for (const auto& c : cases) {
    ASSERT_NE(Create(), nullptr);
    ASSERT_EQ(Send(WM_CAP_DRIVER_CONNECT, 0), 1);
    ASSERT_EQ(SetFormat(c.width, c.height, c.bits), 1);
    SetPeriod(20000);
    ClearSeen();
    // The counter runs for the whole process, so only its growth over this stream is compared.
    const uint64_t deliveredBefore = platform::CaptureFramesDelivered();
    // Taken before the start message, so the elapsed time covers the entire stream, with any wait
    // before the first frame.
    const auto start = Clock::now();
    StartStreaming();
    ASSERT_TRUE(WaitFor([] { return FrameCount() >= 10; }));
    // Stopping before anything is counted fixes the number of frames: no callback can add one
    // between reading n and comparing it with the delivered count.
    Send(WM_CAP_STOP);
    const auto elapsed = Clock::now() - start;
    std::lock_guard lock(g_seen.mutex);
    const size_t n = g_seen.frames.size();
    // Frames follow a fixed schedule of 20 ms: a loaded machine may deliver later, never
    // faster, so n frames span at least n - 2 periods (one of slack for a late first).
    ASSERT_GE(n, 10u);
    // With 10 frames, first and last must be at least 160 ms apart, and the whole stream at least
    // 180 ms long. There is no upper bound, as a busy machine may be slower.
    EXPECT_GE(g_seen.times[n - 1] - g_seen.times[0],
              std::chrono::milliseconds(20 * (static_cast<int>(n) - 2)));
    EXPECT_GE(elapsed, std::chrono::milliseconds(20 * (static_cast<int>(n) - 1)));
    EXPECT_EQ(platform::CaptureFramesDelivered() - deliveredBefore, n);
    EXPECT_TRUE(g_seen.otherThread);
    for (size_t i = 0; i < n; ++i) {
      ASSERT_EQ(g_seen.frames[i].size(), static_cast<size_t>(c.width * c.height * c.bits / 8));
      EXPECT_TRUE(g_seen.flags[i] & VHDR_DONE);
      EXPECT_EQ(g_seen.windows[i], hwnd_);
    }
    // ReadBarcode is given 24-bit pictures here, so the 16-bit case is checked by size, flags and
    // window only.
    if (c.bits == 24) {
      // The stamp reads back only if the top-left of the picture is at the end of memory.
      for (size_t i = 0; i < n; ++i)
        EXPECT_TRUE(platform::ReadBarcode(g_seen.frames[i], c.width, c.height).has_value()) << i;
    }
    DestroyWindow(hwnd_);
  }
}

TEST_F(VfwCaptureWindow, NoCallbackRunsAfterStopOrAbortOrRemovalReturns) {
  const UINT ends[] = {WM_CAP_STOP, WM_CAP_ABORT, WM_CAP_SET_CALLBACK_VIDEOSTREAM,
                       WM_CAP_DRIVER_DISCONNECT, WM_DESTROY};
  // Each message ends the callbacks in its own way; the callback message does so because it is
  // sent with a null pointer, which removes Record.
  for (UINT end : ends) {
    ASSERT_NE(Create(), nullptr);
    ASSERT_EQ(Send(WM_CAP_DRIVER_CONNECT, 0), 1);
    SetPeriod(5000);
    // At 150 ms a callback lasts thirty periods of 5 ms, so it is very likely still inside when
    // the ending message is sent, and an ending that does not wait for it is caught.
    g_seen.sleepMs = 150;
    StartStreaming();
    ASSERT_TRUE(WaitFor([] { return g_seen.entered > g_seen.left; }));
    if (end == WM_DESTROY)
      DestroyWindow(hwnd_);
    else
      Send(end, 0, 0);
    // Returned: no callback is running, and none starts afterwards.
    EXPECT_EQ(g_seen.entered.load(), g_seen.left.load()) << "message " << std::hex << end;
    const int after = g_seen.entered;
    // Sixty milliseconds are twelve periods, enough for a stream that is still running to start
    // another callback.
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    EXPECT_EQ(g_seen.entered.load(), after) << "message " << std::hex << end;
    g_seen.sleepMs = 0;
    // In the WM_DESTROY round the window is gone already; the other four still have to remove it
    // before the next Create.
    if (IsWindow(hwnd_)) DestroyWindow(hwnd_);
  }
}

TEST_F(VfwCaptureWindow, ReplacingTheCallbackWaitsForTheOldOne) {
  ASSERT_NE(Create(), nullptr);
  ASSERT_EQ(Send(WM_CAP_DRIVER_CONNECT, 0), 1);
  SetPeriod(5000);
  g_seen.sleepMs = 150;
  StartStreaming();
  ASSERT_TRUE(WaitFor([] { return g_seen.entered > g_seen.left; }));
  // The stream goes on with the new callback, so this message must wait for the running Record
  // without stopping the stream. TearDown destroys the window while it is still streaming.
  ASSERT_TRUE(Send(WM_CAP_SET_CALLBACK_VIDEOSTREAM, 0, reinterpret_cast<LPARAM>(Other)));
  EXPECT_EQ(g_seen.entered.load(), g_seen.left.load());
  const int after = g_seen.entered;
  std::this_thread::sleep_for(std::chrono::milliseconds(60));
  EXPECT_EQ(g_seen.entered.load(), after);
  g_seen.sleepMs = 0;
}

TEST_F(VfwCaptureWindow, ACallbackMayMessageItsWindowWhileAStopWaits) {
  ASSERT_NE(Create(), nullptr);
  ASSERT_EQ(Send(WM_CAP_DRIVER_CONNECT, 0), 1);
  SetPeriod(5000);
  g_seen.askSetup = true;
  StartStreaming();
  // The callback's message needs this thread's queue running.
  ASSERT_TRUE(platform::PumpMessagesUntil([] { return g_seen.setupAnswers >= 1; }, 10000));
  // The next callback holds its question until this thread is inside the stop.
  g_seen.askSetup = false;
  // The plain question is switched off first. Otherwise callbacks other than the held one would go
  // on asking, each of them blocked until this thread handles messages again.
  g_seen.holdForStop = true;
  ASSERT_TRUE(platform::PumpMessagesUntil([] { return g_seen.held >= 1; }, 10000));
  // A stop that does not answer would wait for the callback for good, and the callback for
  // the stop: a watchdog turns that into a failure.
  std::atomic<bool> returned{false};
  // Its 30 seconds are longer than the callback's own limit of 10, so a slow but working stop is
  // not taken for a hang.
  std::thread watchdog([&] {
    if (!WaitFor([&] { return returned.load(); }, 30000)) {
      std::fprintf(stderr, "WM_CAP_STOP never returned: the callback's message was not answered\n");
      // The main thread would be stuck inside SendMessageA and could not be made to return, so the
      // process ends at once, without running destructors.
      std::_Exit(1);
    }
  });
  // Has to come before the stop message: Send does not return until the held callback has
  // finished, and that callback waits for this flag.
  g_seen.stopping = true;
  Send(WM_CAP_STOP);
  returned = true;
  watchdog.join();
  EXPECT_EQ(g_seen.entered.load(), g_seen.left.load());
  // Exactly one, because a single callback can take the hold, and only that one counts its answer
  // here.
  EXPECT_EQ(g_seen.answeredInStop.load(), 1)
      << "the question asked during the stop went unanswered";
}

TEST_F(VfwCaptureWindow, StreamsAFileWithItsPicturesInOrder) {
  velmora::test::TempFile file("capture.y4m");
  std::vector<std::vector<uint8_t>> pictures;
  // The levels lie 80 apart and the check allows 2, so a picture out of order cannot pass for its
  // neighbour.
  const int levels[] = {40, 120, 200};
  for (int level : levels)
    pictures.push_back(velmora::test::MakePicture(
        32, 16, [level](int, int) { return velmora::test::ToYuv(level, level, level); }));
  file.Write(velmora::test::Y4mFile("YUV4MPEG2 W32 H16 F25:1", pictures));
  setenv("CAPTURE_DRIVERS", ("pattern;file:" + file.path()).c_str(), 1);
  ASSERT_NE(Create(), nullptr);
  // Index 1 is the file, as the pattern driver comes first in the variable.
  ASSERT_EQ(Send(WM_CAP_DRIVER_CONNECT, 1), 1);
  EXPECT_EQ(SetFormat(352, 288, 24), 1) << "any size, scaled";
  // Back to the size of the clip, so the streamed pictures are compared without scaling.
  ASSERT_EQ(SetFormat(32, 16, 24), 1);
  SetPeriod(10000);
  ClearSeen();
  StartStreaming();
  // Seven frames show the three pictures twice and the first once more, so the return to the start
  // of the file is covered.
  ASSERT_TRUE(WaitFor([] { return FrameCount() >= 7; }));
  Send(WM_CAP_STOP);
  std::lock_guard lock(g_seen.mutex);
  for (size_t i = 0; i < g_seen.frames.size(); ++i) {
    ASSERT_EQ(g_seen.frames[i].size(), 32u * 16 * 3);
    // In a grey picture all three channels have the same level, so each byte can be checked
    // without regard to row or channel order. The index i % 3 relies on ClearSeen having run
    // before the start and on the stream beginning with the first picture.
    for (uint8_t v : g_seen.frames[i]) ASSERT_NEAR(v, levels[i % 3], 2) << "frame " << i;
  }
}

}  // namespace
