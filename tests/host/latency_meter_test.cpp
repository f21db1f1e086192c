/*
 * Draws 352x288 pictures into windows and checks what LatencyMeter makes of each draw: whether it
 * counts, how old its barcode is, and what goes to the log. Picture stamps a time from
 * platform::MonotonicMilliseconds into the pixels, Draw paints them through DrawDibDraw, and the
 * tests then read the meter's figures. Backdating the stamp gives a known lower bound for the
 * latency without sleeping. The draw observer is shared by the whole process, so the last test
 * checks that a meter hands it back.
 */
#include "host/latency_meter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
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

HWND NewWindowIn(HWND parent, DWORD style, int width, int height) {
  WNDCLASSA wc{};
  wc.lpfnWndProc = PlainProc;
  wc.lpszClassName = "LatencyMeterTestWindow";
  // Runs again for every window; the class stays registered after the first call, so the result is
  // not looked at.
  RegisterClassA(&wc);
  return CreateWindowExA(0, "LatencyMeterTestWindow", "", style, 0, 0, width, height, parent,
                         nullptr, nullptr, nullptr);
}

HWND NewWindow(int width, int height) {
  return NewWindowIn(nullptr, WS_OVERLAPPED, width, height);
}

HWND NewChild(HWND parent, int width, int height) {
  return NewWindowIn(parent, WS_CHILD | WS_VISIBLE, width, height);
}

// A grey CIF picture, stamped with value unless nothing is asked.
std::vector<uint8_t> Picture(std::optional<uint32_t> value) {
  // A row is 352 * 3 = 1056 bytes, already a multiple of 4, so the bitmap needs no row padding.
  std::vector<uint8_t> frame(352 * 288 * 3, 0x80);
  if (value) {
    EXPECT_TRUE(platform::StampBarcode(frame, 352, 288, 24, *value));
  }
  return frame;
}

// width and height are the size on the window; the source is always the whole 352x288 picture, so
// 704x576 draws it at twice its size.
void Draw(HWND hwnd, std::vector<uint8_t>& frame, int width, int height) {
  BITMAPINFOHEADER header{};
  header.biSize = sizeof header;
  header.biWidth = 352;
  header.biHeight = 288;
  header.biPlanes = 1;
  header.biBitCount = 24;
  header.biSizeImage = static_cast<DWORD>(frame.size());
  // DrawDibDraw is given no window, only this DC, so the DC has to come from hwnd for the draw to
  // be credited to it.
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

  const LatencyFigures f = meter.Figures();
  EXPECT_EQ(f.count, 2u);
  EXPECT_EQ(meter.FramesWithoutBarcode(), 1u);
  EXPECT_EQ(meter.FramesDrawn(), 3u);
  EXPECT_EQ(meter.FramesDrawnIntoViews(), 0u);
  EXPECT_GE(f.max, 250);
  EXPECT_LT(f.max, 250 + 60000);  // generous: a loaded machine may stall between two lines
  // With two samples, the median has to come from the fresh picture, not from the one stamped 250
  // ms back.
  EXPECT_LT(f.p50, f.max);

  meter.Unwatch(watched);
  // Unwatching stops the counting but keeps the total: still 3.
  Draw(watched, fresh, 704, 576);
  EXPECT_EQ(meter.FramesDrawn(), 3u);
  DestroyWindow(watched);
  DestroyWindow(other);
}

TEST(HostLatencyMeter, ViewsBesideThePageAreMeasuredAndCountedApart) {
  HWND page = NewWindow(400, 300);
  HWND control = NewChild(page, 352, 288);
  HWND view = NewWindow(1280, 720);  // made after the meter is set: found by its draws
  HWND child = NewChild(view, 352, 288);
  LatencyMeter meter;
  meter.Watch(control);
  meter.WatchViewsBeside(page);

  auto stamped = Picture(platform::MonotonicMilliseconds() - 100);
  Draw(view, stamped, 1280, 720);
  Draw(control, stamped, 352, 288);
  // Neither the page itself nor a child of some other window is a view.
  Draw(page, stamped, 352, 288);
  Draw(child, stamped, 352, 288);

  // Four draws, two counted: the watched control and the top-level view, of which only the view's
  // is counted as a view.
  EXPECT_EQ(meter.FramesDrawn(), 2u);
  EXPECT_EQ(meter.FramesDrawnIntoViews(), 1u);
  const LatencyFigures f = meter.Figures();
  EXPECT_EQ(f.count, 2u);
  EXPECT_GE(f.p50, 100);
  DestroyWindow(view);
  DestroyWindow(page);
}

TEST(HostLatencyMeter, LogsEveryPictureInOrderAsItIsDrawn) {
  HWND hwnd = NewWindow(352, 288);
  LatencyMeter meter;
  meter.Watch(hwnd);
  char* text = nullptr;
  size_t size = 0;
  std::FILE* out = open_memstream(&text, &size);
  ASSERT_NE(out, nullptr);
  meter.LogTo(out);
  const uint32_t before = platform::MonotonicMilliseconds();
  auto stamped = Picture(before - 40);
  auto plain = Picture(std::nullopt);
  Draw(hwnd, stamped, 352, 288);
  // The line is in the file once the picture is drawn, not at the end of the run.
  ASSERT_NE(text, nullptr);
  // A memory stream updates text and size only on a flush or close, so this read depends on the
  // meter flushing after each line.
  const std::string first(text, size);
  EXPECT_EQ(std::count(first.begin(), first.end(), '\n'), 1) << first;
  Draw(hwnd, plain, 352, 288);
  // Detached before fclose, so the meter never holds a closed stream.
  meter.LogTo(nullptr);
  Draw(hwnd, plain, 352, 288);  // no longer logged
  EXPECT_TRUE(meter.LogWritten());
  std::fclose(out);

  unsigned drawnAt = 0, latency = 0, drawnAfter = 0;
  char dash = 0;
  // A stamped picture logs its draw time and latency, a plain one its draw time and a dash, such
  // as "1040 40" then "1041 -".
  ASSERT_EQ(std::sscanf(text, "%u %u\n%u %c", &drawnAt, &latency, &drawnAfter, &dash), 4) << text;
  EXPECT_EQ(std::count(text, text + size, '\n'), 2) << text;
  std::free(text);
  // Unsigned, so a draw time before the start wraps to a huge number and fails too.
  EXPECT_LT(drawnAt - before, 60000u) << "drawn on the barcode's clock";
  EXPECT_GE(latency, 40u);
  EXPECT_GE(drawnAfter, drawnAt);
  EXPECT_EQ(dash, '-');
  EXPECT_EQ(meter.FramesDrawn(), 3u);
  DestroyWindow(hwnd);
}

TEST(HostLatencyMeter, ALogThatCannotBeWrittenIsTold) {
  HWND hwnd = NewWindow(352, 288);
  LatencyMeter meter;
  meter.Watch(hwnd);
  // /dev/full opens normally but fails writes for lack of space; the failure must still be
  // reported after the log is detached.
  std::FILE* full = std::fopen("/dev/full", "w");
  ASSERT_NE(full, nullptr);
  meter.LogTo(full);
  auto plain = Picture(std::nullopt);
  Draw(hwnd, plain, 352, 288);
  meter.LogTo(nullptr);
  std::fclose(full);
  EXPECT_FALSE(meter.LogWritten());
  EXPECT_EQ(meter.FramesDrawn(), 1u);
  DestroyWindow(hwnd);
}

TEST(HostLatencyMeter, GivesTheObserverBackWhenItGoes) {
  int calls = 0;
  platform::SetDrawObserver([&](HWND, const RECT&, int, int) { ++calls; });
  { LatencyMeter meter; }
  HWND hwnd = NewWindow(352, 288);
  auto frame = Picture(std::nullopt);
  Draw(hwnd, frame, 352, 288);
  EXPECT_EQ(calls, 1);
  // The observer refers to the local calls, so it is removed before the test returns.
  platform::SetDrawObserver({});
  DestroyWindow(hwnd);
}

}  // namespace
}  // namespace host
