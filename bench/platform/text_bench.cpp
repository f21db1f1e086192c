// The name overlay as the frame pipeline draws it: strip bitmap from the frame, bold
// yellow text centred on its bottom, strip back into the frame.
#include <benchmark/benchmark.h>

#include <vector>

#include "platform/gdi/gdi.h"

namespace {

void BM_NameOverlay(benchmark::State& state) {
  const char* face = state.range(0) == 1 ? "\xBF\xAC\xCC\xE5_GB2312" : "Courier New";
  const int width = 352, strip = 19;
  // The whole frame is allocated, but only its start is used: a row is 352 * 3 = 1056 bytes,
  // already a multiple of four, so the strip is the first 19 * 1056 = 20064 bytes. With bottom-up
  // rows, that is the bottom of the picture.
  std::vector<uint8_t> frame(width * 288 * 3, 0x40);
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = strip;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 24;
  // Every GDI object is made and deleted inside the loop, so that cost is part of the time.
  for (auto _ : state) {
    HDC display = CreateDCA("DISPLAY", nullptr, nullptr, nullptr);
    HDC mem = CreateCompatibleDC(display);
    HBITMAP bitmap =
        CreateDIBitmap(display, &info.bmiHeader, CBM_INIT, frame.data(), &info, DIB_RGB_COLORS);
    HGDIOBJ oldBitmap = SelectObject(mem, bitmap);
    SetBkMode(mem, TRANSPARENT);
    SetTextAlign(mem, TA_CENTER | TA_BOTTOM);
    SetTextColor(mem, RGB(255, 255, 0));
    HFONT font = CreateFontA(20, 0, 0, 0, FW_BOLD, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, face);
    HGDIOBJ oldFont = SelectObject(mem, font);
    TextOutA(mem, width / 2, strip, "Velmora user", 12);
    SelectObject(mem, oldFont);
    DeleteObject(font);
    // GetDIBits requires that the bitmap is not selected into a DC, so it is taken out first.
    SelectObject(mem, oldBitmap);
    GetDIBits(mem, bitmap, 0, strip, frame.data(), &info, DIB_RGB_COLORS);
    DeleteObject(bitmap);
    DeleteDC(mem);
    DeleteDC(display);
  }
}
BENCHMARK(BM_NameOverlay)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

}  // namespace
