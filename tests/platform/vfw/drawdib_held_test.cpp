// Planar pictures drawn into a window that no view shows: held back and converted only where
// the surface is read, they read exactly as the same draw into a bitmap, whatever the caller
// does with its planes afterwards within what the handle allows.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/gdi/gdi.h"
#include "platform/vfw/drawdib.h"
#include "platform/win/deferred_drawing.h"
#include "platform/win/window.h"
#include "tests/support/gdi_canvas.h"

namespace {

using velmora::test::Canvas;

constexpr int kSurfaceWidth = 160;
constexpr int kSurfaceHeight = 120;

BITMAPINFOHEADER PlanarHeader(int width, int height) {
  BITMAPINFOHEADER h{};
  h.biSize = sizeof h;
  h.biWidth = width;
  h.biHeight = height;
  h.biPlanes = 1;
  h.biBitCount = 12;
  h.biCompression = BI_I420;
  return h;
}

std::vector<uint8_t> Planes(int width, int height, unsigned seed) {
  std::vector<uint8_t> planes(static_cast<size_t>(width) * height +
                              2 * static_cast<size_t>((width + 1) / 2) * ((height + 1) / 2));
  std::mt19937 random(seed);
  for (uint8_t& b : planes) b = static_cast<uint8_t>(random());
  return planes;
}

LRESULT CALLBACK PlainProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  return DefWindowProcA(h, m, w, l);
}

class VfwDrawDibHeld : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    WNDCLASSA wc{};
    wc.lpfnWndProc = PlainProc;
    wc.lpszClassName = "DrawDibHeldTestWindow";
    RegisterClassA(&wc);
  }
  HWND MakeWindow() {
    HWND hwnd = CreateWindowExA(0, "DrawDibHeldTestWindow", "", WS_OVERLAPPED, 0, 0, kSurfaceWidth,
                                kSurfaceHeight, nullptr, nullptr, nullptr, nullptr);
    windows_.push_back(hwnd);
    return hwnd;
  }
  void TearDown() override {
    for (HWND hwnd : windows_) DestroyWindow(hwnd);
  }
  std::vector<HWND> windows_;
};

struct Draw {
  const char* what;
  int xDst, yDst, dxDst, dyDst;
  int xSrc, ySrc, dxSrc, dySrc;
};

// What the same draw shows in a bitmap, where nothing is held back.
std::vector<uint32_t> InABitmap(const Draw& d, BITMAPINFOHEADER header,
                                const std::vector<uint8_t>& planes) {
  Canvas canvas(kSurfaceWidth, kSurfaceHeight, RGB(0, 0, 0));
  HDRAWDIB hdd = DrawDibOpen();
  EXPECT_TRUE(DrawDibDraw(hdd, canvas.dc(), d.xDst, d.yDst, d.dxDst, d.dyDst, &header,
                          const_cast<uint8_t*>(planes.data()), d.xSrc, d.ySrc, d.dxSrc, d.dySrc,
                          0));
  DrawDibClose(hdd);
  return canvas.Pixels();
}

bool DrawInto(HDRAWDIB hdd, HWND hwnd, const Draw& d, BITMAPINFOHEADER header, void* planes,
              UINT flags = 0) {
  HDC hdc = GetDC(hwnd);
  const BOOL drawn = DrawDibDraw(hdd, hdc, d.xDst, d.yDst, d.dxDst, d.dyDst, &header, planes,
                                 d.xSrc, d.ySrc, d.dxSrc, d.dySrc, flags);
  ReleaseDC(hwnd, hdc);
  return drawn != FALSE;
}

const Draw kDraws[] = {
    {"unscaled", 10, 8, 96, 64, 0, 0, 96, 64},
    {"enlarged", 5, 7, 150, 100, 0, 0, 96, 64},
    {"reduced and clipped", -3, -2, 50, 30, 0, 0, 96, 64},
    {"part of the source, doubled past the edge", 100, 60, 96, 80, 16, 8, 48, 40},
};

// Held back, then read a strip at a time and whole: every pixel as in the bitmap.
TEST_F(VfwDrawDibHeld, ReadsAsTheSameDrawIntoABitmap) {
  const BITMAPINFOHEADER header = PlanarHeader(96, 64);
  const std::vector<uint8_t> planes = Planes(96, 64, 7);
  for (const Draw& d : kDraws) {
    SCOPED_TRACE(d.what);
    const std::vector<uint32_t> want = InABitmap(d, header, planes);
    const HWND hwnd = MakeWindow();
    HDRAWDIB hdd = DrawDibOpen();
    std::vector<uint8_t> mine = planes;
    ASSERT_TRUE(DrawInto(hdd, hwnd, d, header, mine.data()));
    EXPECT_TRUE(platform::HoldsDeferredDrawing(hwnd));
    {
      // A strip as the latency meter reads it: right there, and only there.
      const RECT strip{d.xDst + 4, d.yDst + 3, d.xDst + 40, d.yDst + 20};
      platform::SurfaceLock lock(hwnd, strip);
      const platform::SurfaceView& v = lock.view();
      for (long y = std::max<long>(strip.top, 0); y < strip.bottom; ++y) {
        for (long x = std::max<long>(strip.left, 0); x < std::min<long>(strip.right, v.width); ++x)
          ASSERT_EQ(v.pixels[y * v.stride + x], want[y * kSurfaceWidth + x]) << x << "," << y;
      }
    }
    EXPECT_TRUE(platform::HoldsDeferredDrawing(hwnd)) << "the rest is still held back";
    EXPECT_EQ(platform::CopyWindowSurface(hwnd).pixels, want);
    EXPECT_FALSE(platform::HoldsDeferredDrawing(hwnd));
    DrawDibClose(hdd);
  }
}

// Without DDF_BITS_KEPT nothing of the caller's planes is read after the draw returns; with
// it, the handle's next call (another draw, DrawDibEnd, DrawDibClose) is the last moment the
// planes must hold, and a window that still holds the picture shows it after they change.
TEST_F(VfwDrawDibHeld, TheCallersPlanesMayChangeOnceTheHandleAllowsIt) {
  const BITMAPINFOHEADER header = PlanarHeader(96, 64);
  const std::vector<uint8_t> original = Planes(96, 64, 11);
  const Draw& d = kDraws[1];
  const std::vector<uint32_t> want = InABitmap(d, header, original);
  struct Case {
    const char* what;
    UINT flags;
    void (*next)(HDRAWDIB hdd, HWND other, std::vector<uint8_t>& otherPlanes);
  } cases[] = {
      {"copied", 0, [](HDRAWDIB, HWND, std::vector<uint8_t>&) {}},
      {"kept, then another draw", DDF_BITS_KEPT,
       [](HDRAWDIB hdd, HWND other, std::vector<uint8_t>& otherPlanes) {
         ASSERT_TRUE(DrawInto(hdd, other, kDraws[0], PlanarHeader(96, 64), otherPlanes.data(),
                              DDF_BITS_KEPT));
       }},
      {"kept, then DrawDibEnd", DDF_BITS_KEPT,
       [](HDRAWDIB hdd, HWND, std::vector<uint8_t>&) { ASSERT_TRUE(DrawDibEnd(hdd)); }},
      {"kept, then DrawDibClose", DDF_BITS_KEPT,
       [](HDRAWDIB hdd, HWND, std::vector<uint8_t>&) { ASSERT_TRUE(DrawDibClose(hdd)); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const HWND hwnd = MakeWindow();
    const HWND other = MakeWindow();
    HDRAWDIB hdd = DrawDibOpen();
    std::vector<uint8_t> planes = original;
    std::vector<uint8_t> otherPlanes = Planes(96, 64, 12);
    ASSERT_TRUE(DrawInto(hdd, hwnd, d, header, planes.data(), c.flags));
    ASSERT_TRUE(platform::HoldsDeferredDrawing(hwnd));
    c.next(hdd, other, otherPlanes);
    // The caller's next picture goes where the last one was.
    planes = Planes(96, 64, 13);
    EXPECT_EQ(platform::CopyWindowSurface(hwnd).pixels, want);
    DrawDibClose(hdd);  // a second close of a closed handle is refused, harmlessly
  }
}

// The receiver's way, with readers on other threads: two sets of planes drawn in turn with
// DDF_BITS_KEPT, each written only once the other has been drawn. Whoever reads the window,
// a whole copy or a strip, sees one picture, never two.
TEST_F(VfwDrawDibHeld, ReadersOnOtherThreadsSeeOnePictureAtATime) {
  constexpr int kWidth = 64, kHeight = 48;
  const BITMAPINFOHEADER header = PlanarHeader(kWidth, kHeight);
  const HWND hwnd = MakeWindow();
  HDRAWDIB hdd = DrawDibOpen();
  std::vector<uint8_t> sets[2] = {Planes(kWidth, kHeight, 1), Planes(kWidth, kHeight, 2)};
  const auto fill = [&](std::vector<uint8_t>& planes, uint8_t luma) {
    std::fill_n(planes.begin(), kWidth * kHeight, luma);
    std::fill(planes.begin() + kWidth * kHeight, planes.end(), uint8_t{128});
  };
  const Draw whole{"whole", 0, 0, kWidth, kHeight, 0, 0, kWidth, kHeight};
  std::atomic<bool> done{false};
  std::atomic<int> torn{0}, reads{0};
  const auto oneColour = [](const uint32_t* pixels, int stride, int width, int height) {
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        if (pixels[y * stride + x] != pixels[0]) return false;
      }
    }
    return true;
  };
  std::thread copier([&] {
    while (!done) {
      const platform::SurfaceCopy copy = platform::CopyWindowSurface(hwnd);
      if (!oneColour(copy.pixels.data(), copy.width, kWidth, kHeight)) ++torn;
      ++reads;
    }
  });
  std::thread stripReader([&] {
    while (!done) {
      platform::SurfaceLock lock(hwnd, RECT{0, 0, 16, 8});
      if (!oneColour(lock.view().pixels, lock.view().stride, 16, 8)) ++torn;
      ++reads;
    }
  });
  for (int k = 0; k < 400 || reads < 100; ++k) {
    std::vector<uint8_t>& planes = sets[k % 2];
    fill(planes, static_cast<uint8_t>(16 + (k * 7) % 220));
    ASSERT_TRUE(DrawInto(hdd, hwnd, whole, header, planes.data(), DDF_BITS_KEPT));
    if (k > 100000) break;
  }
  done = true;
  copier.join();
  stripReader.join();
  EXPECT_EQ(torn, 0);
  DrawDibClose(hdd);
}

}  // namespace
