/*
 * Draws repeatable test pictures, measures how far two pictures differ, and drives one encoder or
 * decoder through the codec's calls. Create must come before the first Encode or Decode, since it
 * sizes the guarded buffers they use. The decoder session copies each frame to the start of one
 * reassembly buffer and tracks how far earlier bytes reach, so that what lies behind the frame
 * stays zero.
 */
#include "codec/testing/test_sequence.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>

#include "codec/decoder.h"
#include "codec/limits.h"

namespace codec::testing {
namespace {

// Drops the fraction instead of rounding: 127.9 gives 127.
uint8_t Clamp(double v) {
  return static_cast<uint8_t>(std::clamp(v, 0.0, 255.0));
}

struct Rgb {
  uint8_t r, g, b;
};

// The disc is tested first, so it covers the square where they meet. Its centre moves 4 pixels a
// frame and wraps beyond the right edge: at width 320 it starts at 0 and jumps to -32 at t = 88.
Rgb Pixel(int x, int y, int t, int width, int height) {
  const double cx = std::fmod(width * 0.1 + 4.0 * t, width * 1.2) - width * 0.1;
  const double cy = height * 0.45;
  const double radius = height / 6.0;
  const double sx = width * 0.7;
  const double sy = std::fmod(height * 0.1 + 3.0 * t, height * 0.8);
  const double side = height / 8.0;
  if ((x - cx) * (x - cx) + (y - cy) * (y - cy) < radius * radius) return {240, 230, 60};
  if (x >= sx && x < sx + side && y >= sy && y < sy + side) return {20, 40, 160};
  const double r = 128 + 70 * std::sin((x + 2.0 * t) / 23.0) + 30 * std::cos(y / 17.0);
  const double g = 40 + 170.0 * y / height;
  const double b = 128 + 60 * std::sin((x + y - 1.5 * t) / 31.0);
  // Fine stripes in one band give the encoder edges to keep.
  const bool stripe = y > height * 3 / 4 && ((x / 4) % 2 == 0);
  return {Clamp(r), Clamp(g - (stripe ? 35 : 0)), Clamp(b)};
}

}  // namespace

std::vector<uint8_t> TestFrame(int width, int height, int t, PixelFormat format) {
  const int bpp = format == PixelFormat::kBgr24BottomUp ? 3 : 2;
  std::vector<uint8_t> out(static_cast<size_t>(width) * height * bpp);
  for (int y = 0; y < height; ++y) {
    // y counts from the top of the picture, so y = 0 lands in the last BGR row of memory.
    const int row = format == PixelFormat::kBgr24BottomUp ? height - 1 - y : y;
    uint8_t* p = out.data() + static_cast<size_t>(row) * width * bpp;
    for (int x = 0; x < width; ++x) {
      const Rgb c = Pixel(x, y, t, width, height);
      if (bpp == 3) {
        p[3 * x] = c.b;
        p[3 * x + 1] = c.g;
        p[3 * x + 2] = c.r;
      } else {
        // Each channel keeps its top five bits: (240, 230, 60) becomes 30, 28, 7, or 0x7B87,
        // stored as 87 7B.
        const uint16_t v =
            static_cast<uint16_t>(((c.r >> 3) << 10) | ((c.g >> 3) << 5) | (c.b >> 3));
        p[2 * x] = static_cast<uint8_t>(v & 0xFF);
        p[2 * x + 1] = static_cast<uint8_t>(v >> 8);
      }
    }
  }
  return out;
}

std::vector<uint8_t> NoiseFrame(int width, int height, uint32_t seed) {
  std::vector<uint8_t> out(PictureBytes24(width, height));
  std::mt19937 rng(seed);
  for (size_t i = 0; i < out.size(); i += 4) {
    const uint32_t v = rng();
    // One draw fills four bytes, low byte first; the bound on i + k cuts the last draw when the
    // size is no multiple of four.
    for (size_t k = 0; k < 4 && i + k < out.size(); ++k)
      out[i + k] = static_cast<uint8_t>(v >> (8 * k));
  }
  return out;
}

// Compares only the common length. A zero error would divide by zero, so it gives 99, as does
// empty input. An error of 1 in every byte gives about 48.13 dB.
double Psnr(std::span<const uint8_t> a, std::span<const uint8_t> b) {
  const size_t n = std::min(a.size(), b.size());
  double sum = 0;
  for (size_t i = 0; i < n; ++i) {
    const double d = static_cast<double>(a[i]) - b[i];
    sum += d * d;
  }
  if (n == 0 || sum == 0) return 99.0;
  return 10.0 * std::log10(255.0 * 255.0 * static_cast<double>(n) / sum);
}

// Errors are taken between weighted sums per pixel, so n counts pixels and errors in B, G and R
// can cancel out.
double LumaPsnr(std::span<const uint8_t> a, std::span<const uint8_t> b) {
  const size_t n = std::min(a.size(), b.size()) / 3;
  double sum = 0;
  for (size_t i = 0; i < n; ++i) {
    const uint8_t* p = &a[3 * i];
    const uint8_t* q = &b[3 * i];
    const double ya = 0.114 * p[0] + 0.587 * p[1] + 0.299 * p[2];
    const double yb = 0.114 * q[0] + 0.587 * q[1] + 0.299 * q[2];
    sum += (ya - yb) * (ya - yb);
  }
  if (n == 0 || sum == 0) return 99.0;
  return 10.0 * std::log10(255.0 * 255.0 * static_cast<double>(n) / sum);
}

EncoderSession::~EncoderSession() {
  Destroy();
}

bool EncoderSession::Create(const EncoderSettings& settings) {
  payload = GuardedBuffer(EncoderOutputCapacity(settings.nVideoInWidth, settings.nVideoInHeight));
  return CreateEncoder(encCreate, settings, &last_result);
}

std::optional<EncodedFrame> EncoderSession::Encode(std::span<const uint8_t> frame,
                                                   int32_t nKeyInterval, bool rgb555,
                                                   int64_t frameUs) {
  const FrameSettings settings{5, nKeyInterval, rgb555, frameUs};
  if (!EncodeFrame(encCreate, encFrame, encStats, nFramesSinceKey, settings, frame, payload,
                   &last_result)) {
    return std::nullopt;
  }
  EncodedFrame out;
  // The bytes are copied out because the next Encode writes into the same payload.
  out.bytes.assign(payload.begin(), payload.begin() + encFrame.length);
  out.key = encFrame.intra == 1;
  return out;
}

DecoderSession::~DecoderSession() {
  Destroy();
}

bool DecoderSession::Create(int32_t w, int32_t h) {
  width = w;
  height = h;
  image = GuardedBuffer(PictureBytes24(w, h));
  frame_buf = GuardedBuffer(EncoderOutputCapacity(w, h) + kDecoderReadAheadBytes);
  // The new frame_buf is filled with zeros, so no byte needs clearing yet.
  written_ = 0;
  return CreateDecoder(decCreate, w, h, &last_result);
}

// Returns the bytes staged, fewer than frame.size() when the frame is cut to leave the read-ahead
// free. Before Create the buffer is empty, room is 0 and nothing is copied.
int32_t DecoderSession::Stage(std::span<const uint8_t> frame) {
  const size_t room =
      frame_buf.size() > kDecoderReadAheadBytes ? frame_buf.size() - kDecoderReadAheadBytes : 0;
  const size_t n = std::min(frame.size(), room);
  std::copy_n(frame.begin(), n, frame_buf.begin());
  // Zeroes what the last frame left behind this one; the rest has stayed zero.
  if (written_ > n) std::fill(frame_buf.begin() + n, frame_buf.begin() + written_, 0);
  // After a 900-byte frame, a 600-byte one has bytes 600 to 899 cleared and leaves 600 here.
  written_ = n;
  return static_cast<int32_t>(n);
}

DecodeResult DecoderSession::Decode(std::span<const uint8_t> frame) {
  const int32_t n = Stage(frame);
  const DecodeResult r = DecodeFrame(decCreate, decFrame, frame_buf, n, image, width, height);
  last_result = r.code;
  return r;
}

// Stages the frame as Decode does but leaves image untouched.
DecodeResult DecoderSession::DecodePlanes(std::span<const uint8_t> frame) {
  const int32_t n = Stage(frame);
  const DecodeResult r = DecodeToPlanes(decCreate, frame_buf, n, width, height);
  last_result = r.code;
  return r;
}

}  // namespace codec::testing
