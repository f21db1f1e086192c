#include "host/latency_meter.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "platform/gdi/gdi.h"
#include "platform/vfw/barcode.h"
#include "platform/vfw/drawdib.h"
#include "platform/win/window.h"

namespace host {
namespace {

LRESULT CALLBACK PlainProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  return DefWindowProcA(h, m, w, l);
}

HWND NewWindow(int width, int height) {
  WNDCLASSA wc{};
  wc.lpfnWndProc = PlainProc;
  wc.lpszClassName = "LatencyMeterTestWindow";
  RegisterClassA(&wc);
  return CreateWindowExA(0, "LatencyMeterTestWindow", "", WS_OVERLAPPED, 0, 0, width, height,
                         nullptr, nullptr, nullptr, nullptr);
}

// A grey CIF picture, stamped with value unless nothing is asked.
std::vector<uint8_t> Picture(std::optional<uint32_t> value) {
  std::vector<uint8_t> frame(352 * 288 * 3, 0x80);
  if (value) {
    EXPECT_TRUE(platform::StampBarcode(frame, 352, 288, 24, *value));
  }
  return frame;
}

void Draw(HWND hwnd, std::vector<uint8_t>& frame, int width, int height) {
  BITMAPINFOHEADER header{};
  header.biSize = sizeof header;
  header.biWidth = 352;
  header.biHeight = 288;
  header.biPlanes = 1;
  header.biBitCount = 24;
  header.biSizeImage = static_cast<DWORD>(frame.size());
  HDC hdc = GetDC(hwnd);
  HDRAWDIB hdd = DrawDibOpen();
  EXPECT_TRUE(DrawDibDraw(hdd, hdc, 0, 0, width, height, &header, frame.data(), 0, 0, 352, 288, 0));
  DrawDibClose(hdd);
  ReleaseDC(hwnd, hdc);
}

TEST(HostLatencyMeter, MeasuresDrawsIntoWatchedWindowsAtTheirScale) {
  HWND watched = NewWindow(704, 576);
  HWND other = NewWindow(352, 288);
  LatencyMeter meter;
  meter.Watch(watched);

  // Stamped 250 ms ago, drawn at twice its size.
  auto old = Picture(platform::MonotonicMilliseconds() - 250);
  Draw(watched, old, 704, 576);
  // Into a window nobody watches: not counted at all.
  Draw(other, old, 352, 288);
  // No barcode: counted apart.
  auto plain = Picture(std::nullopt);
  Draw(watched, plain, 704, 576);
  // Stamped now, drawn at its own size in the corner of the watched window.
  auto fresh = Picture(platform::MonotonicMilliseconds());
  Draw(watched, fresh, 352, 288);

  const LatencySummary s = meter.Summary();
  EXPECT_EQ(s.count, 2u);
  EXPECT_EQ(s.withoutBarcode, 1u);
  EXPECT_EQ(meter.FramesDrawn(), 3u);
  EXPECT_GE(s.max, 250);
  EXPECT_LT(s.max, 250 + 60000);  // generous: a loaded machine may stall between two lines
  EXPECT_LT(s.p50, s.max);

  meter.Unwatch(watched);
  Draw(watched, fresh, 704, 576);
  EXPECT_EQ(meter.FramesDrawn(), 3u);
  DestroyWindow(watched);
  DestroyWindow(other);
}

TEST(HostLatencyMeter, GivesTheObserverBackWhenItGoes) {
  int calls = 0;
  platform::SetDrawObserver([&](HWND, const RECT&, int, int) { ++calls; });
  { LatencyMeter meter; }
  HWND hwnd = NewWindow(352, 288);
  auto frame = Picture(std::nullopt);
  Draw(hwnd, frame, 352, 288);
  EXPECT_EQ(calls, 1);
  platform::SetDrawObserver({});
  DestroyWindow(hwnd);
}

TEST(HostLatencyMeter, PercentilesAreNearestRank) {
  std::vector<double> hundred;
  for (int i = 1; i <= 100; ++i) hundred.push_back(101 - i);  // unsorted on purpose
  const struct {
    const char* name;
    std::vector<double> samples;
    double q;
    double expected;
  } cases[] = {
      {"median of 1..100", hundred, 0.50, 50},
      {"p95 of 1..100", hundred, 0.95, 95},
      {"max of 1..100", hundred, 1.0, 100},
      {"one sample", {7}, 0.95, 7},
      {"none", {}, 0.5, 0},
      {"two samples", {10, 20}, 0.5, 10},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(LatencyMeter::Percentile(c.samples, c.q), c.expected) << c.name;
  }
}

}  // namespace
}  // namespace host
