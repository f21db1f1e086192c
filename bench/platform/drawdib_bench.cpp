// DrawDibDraw of a CIF frame stretched into 4CIF and 720p, 24-bit and RGB555, into a
// memory bitmap as the window surface would be.
#include <benchmark/benchmark.h>

#include <vector>

#include "platform/gdi/gdi.h"
#include "platform/vfw/drawdib.h"
#include "platform/vfw/pattern_driver.h"

namespace {

void BM_DrawDibDraw(benchmark::State& state) {
  const int dstW = static_cast<int>(state.range(0));
  const int dstH = static_cast<int>(state.range(1));
  const int bits = static_cast<int>(state.range(2));
  // The frame is made once, before the loop, so the timing covers the drawing alone. The buffer is
  // sized only after SetFormat, because FrameBytes is asked of the format then in force.
  platform::capture::PatternDriver driver;
  driver.SetFormat({352, 288, bits});
  std::vector<uint8_t> frame(driver.Format().FrameBytes());
  driver.ReadFrame(frame);
  // Zeroing leaves biCompression at BI_RGB, under which 16 bits per pixel means RGB555; the
  // positive biHeight marks the rows as bottom-up.
  BITMAPINFOHEADER header{};
  header.biSize = sizeof header;
  header.biWidth = 352;
  header.biHeight = 288;
  header.biPlanes = 1;
  header.biBitCount = static_cast<WORD>(bits);
  header.biSizeImage = static_cast<DWORD>(frame.size());
  HDC dc = CreateCompatibleDC(nullptr);
  HBITMAP bitmap = CreateCompatibleBitmap(dc, dstW, dstH);
  HGDIOBJ old = SelectObject(dc, bitmap);
  HDRAWDIB hdd = DrawDibOpen();
  for (auto _ : state) {
    DrawDibDraw(hdd, dc, 0, 0, dstW, dstH, &header, frame.data(), 0, 0, 352, 288, 0);
  }
  DrawDibClose(hdd);
  // The bitmap must leave the DC before DeleteObject, which cannot delete a bitmap still selected.
  SelectObject(dc, old);
  DeleteObject(bitmap);
  DeleteDC(dc);
}
BENCHMARK(BM_DrawDibDraw)
    ->Args({704, 576, 24})
    ->Args({1280, 720, 24})
    ->Args({704, 576, 16})
    ->Unit(benchmark::kMicrosecond);

}  // namespace
