// The sending path allocates nothing per frame: once a session is warm (the name's stamp
// made, the encoder's first frame coded, the preview set up), frames go from the callback
// through preview, name strip, flip, encoder and sends with no call of malloc on the capture
// thread. Counted by interposing the allocator for this program; the sanitizer builds bring
// allocators of their own, so the test runs in the plain build only.
#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <vector>

#include "platform/gdi/gdi.h"
#include "platform/vfw/drawdib.h"
#include "platform/win/window.h"
#include "state/process_state.h"
#include "tests/capture/sending_fixture.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define VELMORA_COUNTS_ALLOCATIONS 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || \
    __has_feature(memory_sanitizer)
#define VELMORA_COUNTS_ALLOCATIONS 0
#endif
#endif
#ifndef VELMORA_COUNTS_ALLOCATIONS
#define VELMORA_COUNTS_ALLOCATIONS 1
#endif

namespace {

// Allocations made on a thread while its flag is set.
thread_local bool t_counting = false;
std::atomic<size_t> g_allocations{0};

[[maybe_unused]] void Count() {
  if (t_counting) g_allocations.fetch_add(1, std::memory_order_relaxed);
}

}  // namespace

#if VELMORA_COUNTS_ALLOCATIONS
extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* p, size_t size);
void* __libc_memalign(size_t alignment, size_t size);

void* malloc(size_t size) {
  Count();
  return __libc_malloc(size);
}
void* calloc(size_t count, size_t size) {
  Count();
  return __libc_calloc(count, size);
}
void* realloc(void* p, size_t size) {
  Count();
  return __libc_realloc(p, size);
}
void* memalign(size_t alignment, size_t size) {
  Count();
  return __libc_memalign(alignment, size);
}
void* aligned_alloc(size_t alignment, size_t size) {
  Count();
  return __libc_memalign(alignment, size);
}
int posix_memalign(void** out, size_t alignment, size_t size) {
  Count();
  void* p = __libc_memalign(alignment, size);
  if (p == nullptr) return 12;  // ENOMEM
  *out = p;
  return 0;
}
}
#endif

namespace capture::test {
namespace {

// A window of the given size as the preview target, its DC in the process's state.
class PreviewWindow {
 public:
  PreviewWindow(int width, int height) {
    WNDCLASSA wc = {};
    wc.lpfnWndProc = DefWindowProcA;
    wc.lpszClassName = "VelmoraAllocationPreview";
    RegisterClassA(&wc);
    hwnd_ = CreateWindowA(wc.lpszClassName, "", WS_OVERLAPPED | WS_VISIBLE, 0, 0, width, height,
                          nullptr, nullptr, nullptr, nullptr);
    hdc_ = GetDC(hwnd_);
    RECT rc = {};
    GetClientRect(hwnd_, &rc);
    state::VideoState().rcPreview.Store(rc);
    state::VideoState().hPreviewDC.store(hdc_);
  }
  ~PreviewWindow() {
    state::VideoState().hPreviewDC.store(nullptr);
    ReleaseDC(hwnd_, hdc_);
    DestroyWindow(hwnd_);
  }
  PreviewWindow(const PreviewWindow&) = delete;
  PreviewWindow& operator=(const PreviewWindow&) = delete;

  HWND hwnd() const { return hwnd_; }

 private:
  HWND hwnd_ = nullptr;
  HDC hdc_ = nullptr;
};

class CaptureAllocationTest : public SendingFixture {};

TEST_F(CaptureAllocationTest, AWarmSessionSendsFramesWithoutAllocating) {
  if (!VELMORA_COUNTS_ALLOCATIONS) GTEST_SKIP() << "the sanitizer's allocator is in charge";
  struct Case {
    int width, height;
    bool rgb16;
    int previewWidth, previewHeight;
    int language;
    const char* name;
  };
  const Case cases[] = {
      {352, 288, false, 352, 288, 2, "Alice"},             // unscaled preview
      {352, 288, true, 704, 576, 2, "Alice"},              // twice the size, 16 bits
      {704, 576, false, 352, 288, 1, "\xd5\xc5\xc8\xfd"},  // half the size, the Chinese face
      {176, 144, true, 300, 200, 3, "x"},                  // no face: the strip still goes round
  };
  constexpr int kWarmFrames = 3;
  constexpr int kCountedFrames = 12;
  DWORD now = 100000;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << c.width << "x" << c.height << (c.rgb16 ? " 16" : " 24") << "-bit, preview "
                 << c.previewWidth << "x" << c.previewHeight);
    state::VideoState().nLanguage.store(c.language);
    PreviewWindow preview(c.previewWidth, c.previewHeight);
    StartSending(c.width, c.height, c.rgb16, c.name, 30);
    std::vector<std::vector<uint8_t>> frames;
    for (int t = 0; t < 4; ++t) frames.push_back(StampedFrame(c.width, c.height, c.rgb16, t, t));
    for (int t = 0; t < kWarmFrames; ++t) Deliver(frames[t % frames.size()], now += 40);

    const uint16_t before = state::VideoState().usSequence.load();
    const uint64_t drawnBefore = platform::FramesDrawn(preview.hwnd());
    g_allocations = 0;
    t_counting = true;
    for (int t = 0; t < kCountedFrames; ++t) Deliver(frames[t % frames.size()], now += 40);
    t_counting = false;
    const size_t allocations = g_allocations.load();

    EXPECT_EQ(allocations, 0u);
    // The frames did go the whole way: encoded, sent and previewed.
    EXPECT_EQ(static_cast<uint16_t>(state::VideoState().usSequence.load() - before),
              kCountedFrames);
    EXPECT_EQ(platform::FramesDrawn(preview.hwnd()) - drawnBefore, uint64_t{kCountedFrames});
    StopSending();
  }
}

}  // namespace
}  // namespace capture::test
