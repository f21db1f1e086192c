/*
 * Draws a synthetic moving test picture in memory, in 24-bit or 16-bit pixels. The parts that stay
 * the same between frames are painted once per format, into a background and a ramp row. Each
 * frame then copies these, scrolls the ramp, draws a bouncing box and gets a barcode made from the
 * current monotonic time. Motion depends only on the frame index, not on the clock.
 */
#include "platform/vfw/pattern_driver.h"

#include <algorithm>
#include <cstring>

#include "platform/vfw/barcode.h"

namespace platform::capture {
namespace {

constexpr int kMinSide = 16;
constexpr int kMaxWidth = 1920;
constexpr int kMaxHeight = 1280;

struct Rgb {
  uint8_t r, g, b;
};

// Writes one pixel in the frame's own format.
void Put(uint8_t* p, int bitCount, Rgb c) {
  if (bitCount == 24) {
    p[0] = c.b;
    p[1] = c.g;
    p[2] = c.r;
  } else {
    // Keeps the top five bits of each channel, low byte first: {235, 16, 16} gives 29, 2, 2, so
    // 0x7442, stored as 42 74.
    const uint16_t v = static_cast<uint16_t>(((c.r >> 3) << 10) | ((c.g >> 3) << 5) | (c.b >> 3));
    p[0] = static_cast<uint8_t>(v & 0xFF);
    p[1] = static_cast<uint8_t>(v >> 8);
  }
}

constexpr Rgb kBars[] = {
    {235, 235, 235}, {235, 235, 16}, {16, 235, 235}, {16, 235, 16},
    {235, 16, 235},  {235, 16, 16},  {16, 16, 235},  {16, 16, 16},
};

// Position of a point bouncing between 0 and span at speed pixels per frame.
int Bounce(uint64_t index, int speed, int span) {
  if (span <= 0) return 0;
  const uint64_t period = 2 * static_cast<uint64_t>(span);
  // Folds the distance travelled into one trip there and back. With span 10 and speed 3, index 4
  // gives 12, past the far end, so the result is 20 - 12 = 8.
  const uint64_t t = (index * static_cast<uint64_t>(speed)) % period;
  return static_cast<int>(t <= static_cast<uint64_t>(span) ? t : period - t);
}

}  // namespace

PatternDriver::PatternDriver() {
  format_ = {352, 288, 24};
  BuildBackground();
}

bool PatternDriver::IsSupported(const FrameFormat& f) {
  return (f.bitCount == 24 || f.bitCount == 16) && f.width >= kMinSide && f.height >= kMinSide &&
         f.width <= kMaxWidth && f.height <= kMaxHeight && f.width % 2 == 0 && f.height % 2 == 0;
}

bool PatternDriver::SetFormat(const FrameFormat& format) {
  if (!IsSupported(format)) return false;
  // The buffers must be rebuilt whenever the format changes, because Render checks the frame
  // against format_ but copies background_.size() bytes. A refused format leaves both as they
  // were.
  if (format != format_) {
    format_ = format;
    BuildBackground();
  }
  return true;
}

void PatternDriver::BuildBackground() {
  const int w = format_.width;
  const int h = format_.height;
  const int bpp = format_.bitCount / 8;
  const size_t rowBytes = format_.RowBytes();
  background_.assign(format_.FrameBytes(), 0);
  gradientTop_ = h * 2 / 3;
  for (int y = 0; y < gradientTop_; ++y) {
    // Rows are stored bottom-up, so picture row y, counted from the top, lies at h - 1 - y.
    uint8_t* row = background_.data() + rowBytes * static_cast<size_t>(h - 1 - y);
    for (int x = 0; x < w; ++x) Put(row + x * bpp, format_.bitCount, kBars[x * 8 / w]);
  }
  // A ramp of two periods across 2w pixels; a frame shows w of them from a moving start.
  gradientRow_.assign(rowBytes * 2, 0);
  for (int x = 0; x < 2 * w; ++x) {
    const int t = (x % w) * 255 / std::max(1, w - 1);
    Put(gradientRow_.data() + x * bpp, format_.bitCount,
        Rgb{static_cast<uint8_t>(t), static_cast<uint8_t>(255 - t),
            static_cast<uint8_t>(t / 2 + 64)});
  }
}

void PatternDriver::Render(std::span<uint8_t> frame, uint64_t index) const {
  const int w = format_.width;
  const int h = format_.height;
  const int bpp = format_.bitCount / 8;
  const size_t rowBytes = format_.RowBytes();
  if (frame.size() < format_.FrameBytes()) return;
  std::memcpy(frame.data(), background_.data(), background_.size());

  // The start moves 4 pixels a frame and stays below w, so copying w pixels from it never runs
  // past the ramp's 2w.
  const size_t shift = static_cast<size_t>((index * 4) % static_cast<uint64_t>(w)) * bpp;
  for (int y = gradientTop_; y < h; ++y) {
    uint8_t* row = frame.data() + rowBytes * static_cast<size_t>(h - 1 - y);
    std::memcpy(row, gradientRow_.data() + shift, rowBytes);
  }

  const int bw = std::max(4, w / 8);
  const int bh = std::max(4, h / 8);
  // Bouncing within w - bw keeps the whole box inside the frame: at width 352 the box is 44 wide
  // and bx runs from 0 to 308.
  const int bx = Bounce(index, 5, w - bw);
  const int by = Bounce(index, 3, h - bh);
  const uint8_t shade = static_cast<uint8_t>(128 + (index * 8) % 128);
  const Rgb box{255, shade, 32};
  for (int y = by; y < by + bh; ++y) {
    uint8_t* row = frame.data() + rowBytes * static_cast<size_t>(h - 1 - y);
    for (int x = bx; x < bx + bw; ++x) Put(row + x * bpp, format_.bitCount, box);
  }
}

bool PatternDriver::ReadFrame(std::span<uint8_t> frame) {
  if (frame.size() != format_.FrameBytes()) return false;
  Render(frame, frameIndex_++);
  // Stamped last, since Render overwrites the whole frame.
  StampBarcode(frame, format_.width, format_.height, format_.bitCount, MonotonicMilliseconds());
  return true;
}

}  // namespace platform::capture
