// DrawDibDraw into a memory bitmap as the window surface would be: a CIF frame stretched into
// 4CIF and 720p, 24-bit and RGB555 (the sender's preview); and a decoded picture's planes
// (I420) drawn at its own size, reduced to half and enlarged over a 720p screen, beside the
// two conversions they replace (planes to 24-bit, then 24-bit to the surface).
#include <benchmark/benchmark.h>
#include <libyuv/convert.h>
#include <libyuv/convert_from_argb.h>

#include <vector>

#include "platform/gdi/gdi.h"
#include "platform/vfw/drawdib.h"
#include "platform/vfw/pattern_driver.h"

namespace {

// A memory DC with a bitmap of its own selected.
class Target {
 public:
  Target(int width, int height) {
    dc_ = CreateCompatibleDC(nullptr);
    bitmap_ = CreateCompatibleBitmap(dc_, width, height);
    old_ = SelectObject(dc_, bitmap_);
  }
  ~Target() {
    SelectObject(dc_, old_);
    DeleteObject(bitmap_);
    DeleteDC(dc_);
  }
  Target(const Target&) = delete;
  Target& operator=(const Target&) = delete;
  HDC dc() const { return dc_; }

 private:
  HDC dc_ = nullptr;
  HBITMAP bitmap_ = nullptr;
  HGDIOBJ old_ = nullptr;
};

BITMAPINFOHEADER Header(int width, int height, int bits, DWORD compression, size_t bytes) {
  BITMAPINFOHEADER header{};
  header.biSize = sizeof header;
  header.biWidth = width;
  header.biHeight = height;
  header.biPlanes = 1;
  header.biBitCount = static_cast<WORD>(bits);
  header.biCompression = compression;
  header.biSizeImage = static_cast<DWORD>(bytes);
  return header;
}

void BM_DrawDibDraw(benchmark::State& state) {
  const int dstW = static_cast<int>(state.range(0));
  const int dstH = static_cast<int>(state.range(1));
  const int bits = static_cast<int>(state.range(2));
  platform::capture::PatternDriver driver;
  driver.SetFormat({352, 288, bits});
  std::vector<uint8_t> frame(driver.Format().FrameBytes());
  driver.ReadFrame(frame);
  BITMAPINFOHEADER header = Header(352, 288, bits, BI_RGB, frame.size());
  Target target(dstW, dstH);
  HDRAWDIB hdd = DrawDibOpen();
  for (auto _ : state) {
    DrawDibDraw(hdd, target.dc(), 0, 0, dstW, dstH, &header, frame.data(), 0, 0, 352, 288, 0);
  }
  DrawDibClose(hdd);
}
BENCHMARK(BM_DrawDibDraw)
    ->Args({704, 576, 24})
    ->Args({1280, 720, 24})
    ->Args({704, 576, 16})
    ->Unit(benchmark::kMicrosecond);

// The pattern picture of width x height as the decoder holds it: I420, planes packed.
std::vector<uint8_t> PatternPlanes(int width, int height) {
  platform::capture::PatternDriver driver;
  driver.SetFormat({width, height, 24});
  std::vector<uint8_t> bgr(driver.Format().FrameBytes());
  driver.ReadFrame(bgr);
  const int cw = (width + 1) / 2, ch = (height + 1) / 2;
  std::vector<uint8_t> planes(static_cast<size_t>(width) * height +
                              2 * static_cast<size_t>(cw) * ch);
  uint8_t* y = planes.data();
  uint8_t* u = y + static_cast<size_t>(width) * height;
  uint8_t* v = u + static_cast<size_t>(cw) * ch;
  // Bottom-up rows: a negative height reads them from the last.
  libyuv::RGB24ToI420(bgr.data(), width * 3, y, width, u, cw, v, cw, width, -height);
  return planes;
}

// Source picture and destination from the arguments: source width, height, destination
// width, height.
void BM_DrawDibDrawI420(benchmark::State& state) {
  const int srcW = static_cast<int>(state.range(0)), srcH = static_cast<int>(state.range(1));
  const int dstW = static_cast<int>(state.range(2)), dstH = static_cast<int>(state.range(3));
  const std::vector<uint8_t> planes = PatternPlanes(srcW, srcH);
  BITMAPINFOHEADER header = Header(srcW, srcH, 12, BI_I420, planes.size());
  Target target(dstW, dstH);
  HDRAWDIB hdd = DrawDibOpen();
  for (auto _ : state) {
    DrawDibDraw(hdd, target.dc(), 0, 0, dstW, dstH, &header, const_cast<uint8_t*>(planes.data()), 0,
                0, srcW, srcH, 0);
  }
  DrawDibClose(hdd);
}

// What the I420 draw replaces: the planes turned into a 24-bit bottom-up picture, which is
// then drawn.
void BM_DrawDibDrawVia24(benchmark::State& state) {
  const int srcW = static_cast<int>(state.range(0)), srcH = static_cast<int>(state.range(1));
  const int dstW = static_cast<int>(state.range(2)), dstH = static_cast<int>(state.range(3));
  const std::vector<uint8_t> planes = PatternPlanes(srcW, srcH);
  const int cw = (srcW + 1) / 2, ch = (srcH + 1) / 2;
  const uint8_t* y = planes.data();
  const uint8_t* u = y + static_cast<size_t>(srcW) * srcH;
  const uint8_t* v = u + static_cast<size_t>(cw) * ch;
  std::vector<uint8_t> bgr(static_cast<size_t>(srcW) * srcH * 3);
  BITMAPINFOHEADER header = Header(srcW, srcH, 24, BI_RGB, bgr.size());
  Target target(dstW, dstH);
  HDRAWDIB hdd = DrawDibOpen();
  for (auto _ : state) {
    libyuv::I420ToRGB24(y, srcW, u, cw, v, cw, bgr.data(), srcW * 3, srcW, -srcH);
    DrawDibDraw(hdd, target.dc(), 0, 0, dstW, dstH, &header, bgr.data(), 0, 0, srcW, srcH, 0);
  }
  DrawDibClose(hdd);
}

void PlanarCases(benchmark::internal::Benchmark* b) {
  b->Args({704, 576, 704, 576})  // the receiver's window at the picture's size
      ->Args({352, 288, 352, 288})
      ->Args({704, 576, 352, 288})   // reduced to half
      ->Args({704, 576, 500, 400})   // reduced
      ->Args({352, 288, 704, 576})   // enlarged twice
      ->Args({704, 576, 1280, 720})  // full screen
      ->Unit(benchmark::kMicrosecond);
}
BENCHMARK(BM_DrawDibDrawI420)->Apply(PlanarCases);
BENCHMARK(BM_DrawDibDrawVia24)->Apply(PlanarCases);

}  // namespace
