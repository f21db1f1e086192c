// The converter's bilinear scaler against the same filter worked out in floating point, its
// shuffle kernel against its portable one, and the converter's packed path (a camera's
// YUY2) against the same picture given planar.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "platform/vfw/capture_driver.h"
#include "platform/vfw/picture_converter.h"
#include "platform/vfw/picture_converter_scaler.h"

namespace {

using platform::capture::FrameFormat;
using platform::capture::LineScaler;
using platform::capture::PictureConverter;
using platform::capture::PictureView;
using platform::capture::PixelLayout;
using platform::capture::PlaneScaler;
using platform::capture::Tap;

// Where target i of n lies in a line of m: its centre mapped back, clamped to the line.
double Position(int i, int m, int n) {
  const double p = (i + 0.5) * m / n - 0.5;
  return std::clamp(p, 0.0, static_cast<double>(m - 1));
}

double Linear(const std::vector<uint8_t>& line, double p) {
  const int i = std::min(static_cast<int>(p), static_cast<int>(line.size()) - 1);
  const int next = std::min(i + 1, static_cast<int>(line.size()) - 1);
  return line[static_cast<size_t>(i)] * (1 - (p - i)) + line[static_cast<size_t>(next)] * (p - i);
}

std::vector<uint8_t> Noise(size_t n, uint32_t seed) {
  std::mt19937 random(seed);
  std::vector<uint8_t> v(n);
  for (auto& b : v) b = static_cast<uint8_t>(random());
  return v;
}

struct Sizes {
  int m, n;
};
// The camera's cut to CIF and 4CIF (luma and chroma), the limit of 7/4, reductions past it
// (the shuffle groups give way to the portable sums), enlargements, and the small and
// degenerate lines.
constexpr Sizes kLines[] = {{586, 352}, {293, 176}, {586, 704}, {293, 352}, {586, 1408}, {7, 4},
                            {700, 400}, {30, 16},   {64, 17},   {360, 352}, {17, 16},    {16, 17},
                            {5, 3},     {2, 7},     {2, 1},     {1, 5},     {24, 24},    {9, 1},
                            {16, 8},    {31, 18},   {100, 72},  {120, 88}};

TEST(VfwBilinearScaler, TapsHoldTheCentresPositionWithinTheLine) {
  for (const Sizes& s : kLines) {
    for (int scale : {platform::capture::kLineWeightScale, platform::capture::kRowWeightScale}) {
      const auto taps = platform::capture::Taps(s.m, s.n, scale);
      ASSERT_EQ(taps.size(), static_cast<size_t>(s.n));
      for (int i = 0; i < s.n; ++i) {
        const Tap& t = taps[static_cast<size_t>(i)];
        if (s.m == 1) {
          EXPECT_EQ(t, (Tap{0, 0}));
          continue;
        }
        ASSERT_GE(t.index, 0);
        ASSERT_LE(t.index, s.m - 2) << s.m << " to " << s.n << " at " << i;
        ASSERT_GE(t.weight, 0);
        ASSERT_LE(t.weight, scale);
        EXPECT_NEAR(t.index + static_cast<double>(t.weight) / scale, Position(i, s.m, s.n),
                    0.5 / scale + 1e-9)
            << s.m << " to " << s.n << " at " << i << " in 1/" << scale;
      }
    }
  }
}

TEST(VfwBilinearScaler, LinesMatchTheFilterInFloatingPointWithEveryKernel) {
  uint32_t seed = 1;
  for (const Sizes& s : kLines) {
    // Exactly m bytes: a read past the line is a heap overflow under the sanitizers.
    const std::vector<uint8_t> line = Noise(static_cast<size_t>(s.m), seed++);
    std::vector<uint8_t> fastest(static_cast<size_t>(s.n)), ssse3(static_cast<size_t>(s.n)),
        portable(static_cast<size_t>(s.n));
    LineScaler(s.m, s.n).Scale(line.data(), fastest.data());
    LineScaler(s.m, s.n, LineScaler::Kernel::kSsse3).Scale(line.data(), ssse3.data());
    LineScaler(s.m, s.n, LineScaler::Kernel::kPortable).Scale(line.data(), portable.data());
    EXPECT_EQ(fastest, portable) << s.m << " to " << s.n;
    EXPECT_EQ(ssse3, portable) << s.m << " to " << s.n;
    // Weights in 1/64 miss the position by up to 1/128 of a pixel, so a step of 255
    // between neighbours is off by up to 2, and the rounding of the sum adds a half.
    for (int i = 0; i < s.n; ++i)
      ASSERT_NEAR(fastest[static_cast<size_t>(i)], Linear(line, Position(i, s.m, s.n)), 2.5)
          << s.m << " to " << s.n << " at " << i;
  }
}

TEST(VfwBilinearScaler, PlanesMatchTheSeparableFilterInFloatingPoint) {
  struct Plane {
    int sw, sh, dw, dh;
  } planes[] = {{586, 480, 352, 288}, {293, 240, 176, 144}, {586, 480, 704, 576},
                {360, 294, 352, 288}, {45, 37, 30, 21},     {3, 1, 8, 5},
                {1, 9, 4, 16},        {12, 12, 12, 12}};
  for (const Plane& p : planes) {
    const auto source = Noise(static_cast<size_t>(p.sw) * p.sh, static_cast<uint32_t>(p.sw));
    std::vector<uint8_t> target(static_cast<size_t>(p.dw) * p.dh);
    PlaneScaler scaler(p.sw, p.sh, p.dw, p.dh);
    ASSERT_TRUE(scaler.Is(p.sw, p.sh, p.dw, p.dh));
    EXPECT_FALSE(scaler.Is(p.sw, p.sh, p.dw + 1, p.dh));
    scaler.Scale(source.data(), p.sw, target.data(), p.dw);
    const std::string what = std::to_string(p.sw) + "x" + std::to_string(p.sh) + " to " +
                             std::to_string(p.dw) + "x" + std::to_string(p.dh);
    for (int y = 0; y < p.dh; ++y) {
      // The rows blend first, in 1/256, each rounded to a byte; then the line.
      const double py = Position(y, p.sh, p.dh);
      const int r = std::min(static_cast<int>(py), p.sh - 1);
      const int r1 = std::min(r + 1, p.sh - 1);
      std::vector<uint8_t> blended(static_cast<size_t>(p.sw));
      for (int x = 0; x < p.sw; ++x)
        blended[static_cast<size_t>(x)] = static_cast<uint8_t>(
            std::lround(source[static_cast<size_t>(r) * p.sw + x] * (1 - (py - r)) +
                        source[static_cast<size_t>(r1) * p.sw + x] * (py - r)));
      for (int x = 0; x < p.dw; ++x)
        ASSERT_NEAR(target[static_cast<size_t>(y) * p.dw + x],
                    Linear(blended, Position(x, p.sw, p.dw)), 3.5)
            << what << " at " << x << "," << y;
    }
  }
}

TEST(VfwBilinearScaler, TwoTapsTakeEnlargingAndReductionsUpToSevenQuarters) {
  struct Case {
    int sw, sh, dw, dh;
    bool suits;
  } cases[] = {
      {586, 480, 352, 288, true},   // a camera's cut to CIF
      {586, 480, 704, 576, true},   // and to 4CIF: enlarged
      {586, 480, 176, 144, false},  // QCIF: over 3 times smaller
      {880, 720, 352, 288, false},  // a 16:9 cut to CIF: 2.5 times
      {7, 4, 4, 4, true},           // 7/4 exactly
      {8, 4, 4, 4, false},         {4, 7, 4, 4, true},  {4, 8, 4, 4, false},
      {1, 1, 1408, 1152, true},    {0, 4, 4, 4, false}, {4, 4, 4, 0, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(platform::capture::SuitsBilinear(c.sw, c.sh, c.dw, c.dh), c.suits)
        << c.sw << "x" << c.sh << " to " << c.dw << "x" << c.dh;
}

// A camera picture: hard edges in the luma, smooth colour in the chroma, as 4:2:2 packed
// (YUY2 or UYVY) and the same samples planar (I422).
struct Camera {
  int width, height;
  std::vector<uint8_t> yuy2, uyvy, y, u, v;
};

Camera MakeCamera(int width, int height) {
  Camera c{width, height, {}, {}, {}, {}, {}};
  const int cw = width / 2;
  c.yuy2.resize(static_cast<size_t>(width) * height * 2);
  c.uyvy.resize(c.yuy2.size());
  c.y.resize(static_cast<size_t>(width) * height);
  c.u.resize(static_cast<size_t>(cw) * height);
  c.v.resize(c.u.size());
  for (int row = 0; row < height; ++row)
    for (int x = 0; x < width; ++x) {
      const bool edge = (x / 97 + row / 61) % 2 == 1;
      c.y[static_cast<size_t>(row) * width + x] =
          static_cast<uint8_t>(40 + (x * 150) / width + (edge ? 40 : 0));
      if (x % 2 == 0) {
        const size_t k = static_cast<size_t>(row) * cw + x / 2;
        c.u[k] = static_cast<uint8_t>(90 + (row * 80) / height);
        c.v[k] = static_cast<uint8_t>(100 + (x * 40) / width + (row * 30) / height);
      }
    }
  for (int row = 0; row < height; ++row)
    for (int m = 0; m < cw; ++m) {
      const size_t i = (static_cast<size_t>(row) * cw + m) * 4;
      const size_t k = static_cast<size_t>(row) * cw + m;
      const uint8_t y0 = c.y[static_cast<size_t>(row) * width + 2 * m];
      const uint8_t y1 = c.y[static_cast<size_t>(row) * width + 2 * m + 1];
      c.yuy2[i] = y0, c.yuy2[i + 1] = c.u[k], c.yuy2[i + 2] = y1, c.yuy2[i + 3] = c.v[k];
      c.uyvy[i] = c.u[k], c.uyvy[i + 1] = y0, c.uyvy[i + 2] = c.v[k], c.uyvy[i + 3] = y1;
    }
  return c;
}

TEST(VfwPictureConverter, APackedCameraPictureComesOutAsTheSamePicturePlanar) {
  const Camera cam = MakeCamera(640, 480);
  PictureView yuy2{PixelLayout::kYUY2, cam.width, cam.height, {cam.yuy2.data()}, {cam.width * 2}};
  PictureView uyvy = yuy2;
  uyvy.layout = PixelLayout::kUYVY;
  uyvy.planes = {cam.uyvy.data()};
  const PictureView planar{PixelLayout::kI422,
                           cam.width,
                           cam.height,
                           {cam.y.data(), cam.u.data(), cam.v.data()},
                           {cam.width, cam.width / 2, cam.width / 2}};
  // CIF and 4CIF through the packed rows, QCIF through libyuv's box filter, odd sides (the
  // last row of a pair alone, chroma rounded up), and a size the crop meets exactly.
  for (FrameFormat f :
       {FrameFormat{352, 288, 24}, FrameFormat{704, 576, 16}, FrameFormat{1408, 1152, 24},
        FrameFormat{176, 144, 24}, FrameFormat{351, 287, 24}, FrameFormat{353, 289, 16},
        FrameFormat{640, 480, 24}, FrameFormat{586, 480, 24}}) {
    const std::string what =
        std::to_string(f.width) + "x" + std::to_string(f.height) + "x" + std::to_string(f.bitCount);
    std::vector<uint8_t> fromYuy2(f.FrameBytes()), fromUyvy(f.FrameBytes()),
        fromPlanar(f.FrameBytes());
    PictureConverter a, b, c;
    ASSERT_TRUE(a.Convert(yuy2, f, fromYuy2)) << what;
    ASSERT_TRUE(b.Convert(uyvy, f, fromUyvy)) << what;
    ASSERT_TRUE(c.Convert(planar, f, fromPlanar)) << what;
    EXPECT_EQ(fromYuy2, fromUyvy) << what;
    // The luma is blended and scaled alike; the packed rows average their chroma after the
    // rows' blend, the planar path before it, which on smooth colour is a level or two.
    int worst = 0;
    double total = 0;
    if (f.bitCount == 24) {
      for (size_t i = 0; i < fromYuy2.size(); ++i) {
        const int d = std::abs(fromYuy2[i] - fromPlanar[i]);
        worst = std::max(worst, d);
        total += d;
      }
      total /= static_cast<double>(fromYuy2.size());
    } else {
      for (size_t i = 0; i + 1 < fromYuy2.size(); i += 2) {
        const int p = fromYuy2[i] | (fromYuy2[i + 1] << 8);
        const int q = fromPlanar[i] | (fromPlanar[i + 1] << 8);
        for (int shift : {0, 5, 10}) {
          const int d = std::abs(((p >> shift) & 31) - ((q >> shift) & 31)) * 8;
          worst = std::max(worst, d);
          total += d;
        }
      }
      total /= static_cast<double>(fromYuy2.size() / 2 * 3);
    }
    EXPECT_LE(worst, f.bitCount == 24 ? 3 : 8) << what;  // 16 bits: one step of 5 bits
    EXPECT_LT(total, 0.5) << what;
  }
}

}  // namespace
