// Nothing is allocated per datagram or per frame: a stream read from the receive socket,
// reassembled, decoded and drawn into a window, and into the full-screen view, while every
// C++ allocation of the process is counted. The first frames are let through uncounted:
// drawing sets itself up once for a size and rectangle.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <new>
#include <vector>

#include "display/draw_target.h"
#include "display/full_screen_view.h"
#include "net/open_video_socket.h"
#include "net/wire_format.h"
#include "platform/vfw/drawdib.h"
#include "receiving/receive_path.h"
#include "receiving/receiver.h"
#include "state/text_field.h"
#include "tests/display/timer_script.h"
#include "tests/net/loopback_socket.h"
#include "tests/net/test_stream.h"
#include "tests/support/page_window.h"

namespace {

// Gate read by the replaced allocation functions below. It and the counter are atomic because an
// allocation may come from whatever thread of the process happens to be running.
std::atomic<bool> g_counting{false};
std::atomic<size_t> g_allocations{0};

// A request for 0 bytes is passed on as 1, because malloc(0) may return null while operator new
// must return a usable pointer or throw. The count goes up before malloc, so a failed attempt
// counts too.
void* Allocate(std::size_t size) {
  if (g_counting.load(std::memory_order_relaxed)) g_allocations.fetch_add(1);
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}

}  // namespace

// These replacements must stand at global scope to take effect for the whole program. Direct calls
// of malloc do not pass through here and are not counted.
void* operator new(std::size_t size) {
  return Allocate(size);
}
void* operator new[](std::size_t size) {
  return Allocate(size);
}
// The nothrow form reports failure as null. An exception leaving a noexcept function would end the
// process, so the bad_alloc is caught here.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return Allocate(size);
  } catch (...) {
    return nullptr;
  }
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return Allocate(size);
  } catch (...) {
    return nullptr;
  }
}
// Pointers come from malloc in Allocate, so each form of delete has to hand them to free. A null
// pointer is fine, as free ignores it.
void operator delete(void* p) noexcept {
  std::free(p);
}
void operator delete[](void* p) noexcept {
  std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
  std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
  std::free(p);
}

namespace net::test {

using namespace ::receiving;
namespace {

constexpr uint32_t kLoopback = 0x7F000001;

// Counts the allocations of what runs between construction and Stop.
class AllocationCount {
 public:
  // The counter is cleared before the gate opens; the other way round, an allocation between the
  // two lines would be lost.
  AllocationCount() {
    g_allocations = 0;
    g_counting = true;
  }
  // Closes the gate when a scope is left without Stop, so later code is not counted.
  ~AllocationCount() { g_counting = false; }
  size_t Stop() {
    // The gate closes before the value is read, so whatever the assertion on the result allocates
    // stays out of it.
    g_counting = false;
    return g_allocations.load();
  }
};

LRESULT CALLBACK ChildProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  return DefWindowProcA(hwnd, msg, wParam, lParam);
}

class NetReceiveAllocations : public ::testing::Test {
 protected:
  void SetUp() override {
    WNDCLASSA wc{};
    wc.lpfnWndProc = ChildProc;
    wc.lpszClassName = "VelmoraAllocTestChild";
    // The result goes unchecked: when both tests run in one process, the second registration fails
    // because the class name already exists, and the first one still serves.
    RegisterClassA(&wc);
    window_ = page_.SiteWindow("VelmoraAllocTestChild", {0, 0, 704, 576});
    ASSERT_NE(window_, nullptr);
    ASSERT_TRUE(receive_.m_pDatagramBuf.Allocate(kBufferSize));
    ASSERT_TRUE(receive_.m_pDecodedImage.Allocate(kDecodedImageBytes));
    ASSERT_TRUE(receive_.m_pFrameBuf.Allocate(kBufferSize));
    state::CopyToTextField(addresses_.m_szRecvLocalIP, "127.0.0.1");
    // The state belongs to the process, so a number left by an earlier test is cleared here and
    // StartReceiving opens a socket of its own.
    state_.hRecvSocket = state::kNoSocket;
    ASSERT_TRUE(StartReceiving(receive_, addresses_, state_).started);
    display::TakeDrawTarget(receive_, window_);
    stream_ = EncodeStream({.frames = 24});
    ASSERT_EQ(stream_.size(), 24u);
  }
  void TearDown() override {
    // The draw target goes before reception stops. StopReceiving leaves the receive socket open,
    // so it is closed separately.
    display::ReleaseDrawTarget(receive_);
    StopReceiving(receive_, addresses_, state_);
    closesocket(state_.hRecvSocket);
  }

  // Sends frames [from, to) to the receive socket and reads them as ticks would.
  size_t Deliver(size_t from, size_t to) {
    size_t datagrams = 0;
    for (size_t i = from; i < to; ++i) {
      // Taken by reference: this loop also runs while allocations are counted, and copying a
      // datagram would add to the count.
      for (const Datagram& d : stream_[i].datagrams) {
        EXPECT_TRUE(peer_.SendTo(BoundPort(state_.hRecvSocket), d));
        ++datagrams;
      }
    }
    size_t read = 0;
    // A read does not wait for data, and a datagram just sent may not be there yet, so ticks
    // repeat until all have been read or 1000 tries are used up.
    for (int tries = 0; read < datagrams && tries < 1000; ++tries) {
      read += ReadAndProcess(receive_, addresses_.m_hMulticastSocket, state_);
    }
    EXPECT_EQ(read, datagrams);
    return read;
  }

  velmora::test::PageWindow page_{800, 600};
  HWND window_ = nullptr;
  state::ReceiveState receive_;
  state::ControlAddresses addresses_;
  state::ProcessVideoState& state_ = state::VideoState();
  std::vector<StreamFrame> stream_;
  LoopbackSocket peer_;
};

TEST_F(NetReceiveAllocations, ReadingAssemblingDecodingAndDrawingIntoTheWindowAllocateNothing) {
  Deliver(0, 2);
  const uint64_t drawn = platform::FramesDrawn(window_);
  // Both warm-up frames must really have been drawn, or drawing would set itself up inside the
  // counted part. The remaining 22 frames then bring the total to 24.
  ASSERT_EQ(drawn, 2u);
  AllocationCount count;
  Deliver(2, 24);
  EXPECT_EQ(count.Stop(), 0u);
  EXPECT_EQ(platform::FramesDrawn(window_), drawn + 22);
}

TEST_F(NetReceiveAllocations, DrawingIntoTheFullScreenViewAllocatesNothing) {
  // Starts at 1, so the test fails if the script never reaches the counted delivery.
  size_t allocations = 1;
  uint64_t viewDrawn = 0;
  display::test::TimerScript script([&] {
    const HWND view = display::test::FindDialogWindow();
    // Returning false keeps the script going until the view's window exists.
    if (view == nullptr) return false;
    Deliver(0, 2);
    {
      AllocationCount count;
      Deliver(2, 24);
      allocations = count.Stop();
    }
    viewDrawn = platform::FramesDrawn(view);
    // Escape ends the view, which lets RunFullScreenView return to the checks below.
    display::test::PostKey(view, VK_ESCAPE);
    return true;
  });
  display::RunFullScreenView(receive_);
  EXPECT_EQ(allocations, 0u);
  EXPECT_EQ(viewDrawn, 24u);
  // The view takes over the drawing completely: all 24 frames went to it, none to the control's
  // own window.
  EXPECT_EQ(platform::FramesDrawn(window_), 0u);
}

}  // namespace
}  // namespace net::test
