// The picture converter's scaler for the common case, a picture scaled by less than half
// or enlarged: separable two-tap (bilinear) filtering of 8-bit planes, a line at a time,
// from tables made once per pair of sizes. libyuv's column filter at an uneven ratio (a
// camera's 640 x 480 cut to 586 x 480 and scaled to CIF) costs about a nanosecond a pixel
// and was most of the GStreamer driver's time; here eight target pixels are one byte
// shuffle and one multiply-add (AVX2 takes two such groups a step where the CPU has it,
// SSSE3 one, plain C++ the same sums elsewhere, bit for bit).
//
// Sample centres line up: target pixel i of n takes source position (i + 0.5) * m / n - 0.5
// in a line of m, clamped to the line, blended from the two source pixels around it.
#pragma once

#include <cstdint>
#include <vector>

namespace platform::capture {

// The largest reduction the two taps take on each axis; beyond it they would skip source
// pixels and alias, and libyuv's box filter does better.
inline constexpr int kBilinearMaxReductionNum = 7;  // 7/4: each shuffle group fits 16 bytes
inline constexpr int kBilinearMaxReductionDen = 4;
// True when a source of sw x sh scales to dw x dh well with two taps (all sides 1 or more).
bool SuitsBilinear(int sw, int sh, int dw, int dh);

// A target line or row from source lines index and index + 1, the second weighted
// weight / scale (scale 64 across a line, 256 down the rows).
struct Tap {
  int index = 0;
  int weight = 0;
  bool operator==(const Tap&) const = default;
};
inline constexpr int kLineWeightScale = 64;
inline constexpr int kRowWeightScale = 256;
// The taps of n targets from m sources at the given weight scale. A tap at the last source
// line leans on the one before it (weight = scale), so index + 1 is always in the line;
// with m == 1, index and weight are 0.
std::vector<Tap> Taps(int m, int n, int scale);

// Scales lines of sourceWidth bytes to targetWidth bytes.
class LineScaler {
 public:
  // kFastest: AVX2, else SSSE3, else portable, as the CPU has them; the others (for tests)
  // go no further than they say.
  enum class Kernel { kFastest, kSsse3, kPortable };
  LineScaler() = default;
  LineScaler(int sourceWidth, int targetWidth, Kernel kernel = Kernel::kFastest);

  int SourceWidth() const { return sourceWidth_; }
  int TargetWidth() const { return targetWidth_; }
  // Reads sourceWidth bytes of source, never more; writes targetWidth bytes of target.
  void Scale(const uint8_t* source, uint8_t* target) const;

 private:
  int sourceWidth_ = 0;
  int targetWidth_ = 0;
  bool avx2_ = false;
  std::vector<Tap> taps_;
  // Groups of 8 targets done as one 16-byte load from groupStart_, a shuffle that pairs the
  // bytes of each tap and a multiply-add by the pairs' weights; the rest tap by tap.
  int groups_ = 0;
  std::vector<int> groupStart_;
  std::vector<uint8_t> shuffles_;  // 16 bytes a group
  std::vector<int8_t> weights_;    // 16 bytes a group: 64 - w, w for each target
};

// Scales a plane of sourceWidth x sourceHeight to targetWidth x targetHeight: each target
// row blends two source rows (libyuv's row interpolation) and then scales that line.
class PlaneScaler {
 public:
  PlaneScaler() = default;
  PlaneScaler(int sourceWidth, int sourceHeight, int targetWidth, int targetHeight,
              LineScaler::Kernel kernel = LineScaler::Kernel::kFastest);

  bool Is(int sw, int sh, int dw, int dh) const {
    return sw == lines_.SourceWidth() && dw == lines_.TargetWidth() && sh == sourceHeight_ &&
           dh == static_cast<int>(rows_.size());
  }
  const LineScaler& Lines() const { return lines_; }
  const std::vector<Tap>& Rows() const { return rows_; }
  void Scale(const uint8_t* source, int sourceStride, uint8_t* target, int targetStride);

 private:
  LineScaler lines_;
  int sourceHeight_ = 0;
  std::vector<Tap> rows_;
  std::vector<uint8_t> blended_;  // one source-wide line
};

// Blends two rows of width bytes, weight/256 of the second; a weight of 0 copies the first.
void BlendRows(const uint8_t* first, const uint8_t* second, int width, int weight, uint8_t* out);

}  // namespace platform::capture
