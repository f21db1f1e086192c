/*
 * Scales 8-bit planes with two-tap filtering planned ahead: constructors turn the sizes into
 * tables, and the scaling calls walk them. Taps chooses source positions and weights for both
 * axes. LineScaler packs the leading targets into groups of eight for the vector kernels and
 * leaves the rest of the line to a scalar loop with the same sums. PlaneScaler goes row by row,
 * blending two source rows where needed and handing the result to LineScaler.
 */
#include "platform/vfw/picture_converter_scaler.h"

#include <algorithm>
#include <cstring>

#include <libyuv/planar_functions.h>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define VELMORA_SCALER_SSSE3 1
#endif

namespace platform::capture {
namespace {

constexpr int kGroup = 8;        // targets per shuffle group
constexpr int kGroupBytes = 16;  // source bytes one group may read

#if VELMORA_SCALER_SSSE3
bool HasSsse3() {
  static const bool has = __builtin_cpu_supports("ssse3");
  return has;
}

bool HasAvx2() {
  static const bool has = __builtin_cpu_supports("avx2");
  return has;
}

// Eight targets as 16-bit sums of their two weighted source bytes, rounded and scaled.
__attribute__((target("ssse3"))) inline __m128i Group(const uint8_t* source, int g,
                                                      const int* start, const uint8_t* shuffles,
                                                      const int8_t* weights) {
  const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + start[g]));
  const __m128i pairs = _mm_shuffle_epi8(
      bytes, _mm_loadu_si128(reinterpret_cast<const __m128i*>(shuffles + g * kGroupBytes)));
  // The two weights of a pair add up to 64, so a sum is at most 255 * 64 = 16320 and the signed
  // 16-bit multiply-add cannot saturate. Rounded, that gives (16320 + 32) >> 6 = 255.
  const __m128i sums = _mm_maddubs_epi16(
      pairs, _mm_loadu_si128(reinterpret_cast<const __m128i*>(weights + g * kGroupBytes)));
  return _mm_srli_epi16(_mm_add_epi16(sums, _mm_set1_epi16(kLineWeightScale / 2)), 6);
}

// Groups of 8 targets, two at a time while two remain.
__attribute__((target("ssse3"))) void ScaleGroupsSsse3(const uint8_t* source, uint8_t* target,
                                                       int groups, const int* start,
                                                       const uint8_t* shuffles,
                                                       const int8_t* weights) {
  int g = 0;
  for (; g + 1 < groups; g += 2) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(target + g * kGroup),
                     _mm_packus_epi16(Group(source, g, start, shuffles, weights),
                                      Group(source, g + 1, start, shuffles, weights)));
  }
  // An odd last group stores just its 8 bytes, since a 16-byte store could run past the end of the
  // target.
  if (g < groups) {
    const __m128i last = Group(source, g, start, shuffles, weights);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(target + g * kGroup), _mm_packus_epi16(last, last));
  }
}

// Groups g and g + 1 in the two halves of one register: the same shuffle and multiply-add
// as Group, lane by lane (the shuffle never crosses a half).
__attribute__((target("avx2"))) inline __m256i GroupPair(const uint8_t* source, int g,
                                                         const int* start, const uint8_t* shuffles,
                                                         const int8_t* weights) {
  const __m256i bytes = _mm256_inserti128_si256(
      _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(source + start[g]))),
      _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + start[g + 1])), 1);
  const __m256i pairs = _mm256_shuffle_epi8(
      bytes, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(shuffles + g * kGroupBytes)));
  const __m256i sums = _mm256_maddubs_epi16(
      pairs, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(weights + g * kGroupBytes)));
  return _mm256_srli_epi16(_mm256_add_epi16(sums, _mm256_set1_epi16(kLineWeightScale / 2)), 6);
}

// Groups four at a time; returns how many it did.
__attribute__((target("avx2"))) int ScaleGroupsAvx2(const uint8_t* source, uint8_t* target,
                                                    int groups, const int* start,
                                                    const uint8_t* shuffles,
                                                    const int8_t* weights) {
  int g = 0;
  for (; g + 3 < groups; g += 4) {
    // The pack interleaves the halves (0, 2 | 1, 3); the permute puts them back in order.
    const __m256i packed = _mm256_packus_epi16(GroupPair(source, g, start, shuffles, weights),
                                               GroupPair(source, g + 2, start, shuffles, weights));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(target + g * kGroup),
                        _mm256_permute4x64_epi64(packed, 0xD8));
  }
  return g;
}
#endif

}  // namespace

bool SuitsBilinear(int sw, int sh, int dw, int dh) {
  if (sw < 1 || sh < 1 || dw < 1 || dh < 1) return false;
  // Cross-multiplied in 64 bits, so no division rounds and no int overflows. A width of 640 may
  // shrink to 366 (2560 <= 2562) but not to 365 (2560 > 2555).
  return int64_t{sw} * kBilinearMaxReductionDen <= int64_t{dw} * kBilinearMaxReductionNum &&
         int64_t{sh} * kBilinearMaxReductionDen <= int64_t{dh} * kBilinearMaxReductionNum;
}

// Works in 16.16 fixed point. Going from 2 to 4 at scale 64 gives positions -0.25, 0.25, 0.75 and
// 1.25, hence taps {0, 0}, {0, 16}, {0, 48} and {0, 64}. Indexes never decrease, which LineScaler
// relies on when it measures a group by its first and last tap.
std::vector<Tap> Taps(int m, int n, int scale) {
  std::vector<Tap> taps(static_cast<size_t>(std::max(n, 0)));
  if (m <= 1) return taps;
  for (int i = 0; i < n; ++i) {
    // The position in 1/65536 of a source pixel: (i + 0.5) * m / n - 0.5.
    const int64_t position =
        std::max<int64_t>(0, (int64_t{2 * i + 1} * m * 65536) / (int64_t{2} * n) - 32768);
    Tap t{static_cast<int>(position >> 16),
          static_cast<int>(((position & 0xFFFF) * scale + 32768) >> 16)};
    // Rounding can lift the weight to the full scale, which is the next source pixel at weight 0.
    // This must come before the end check, as the carry may move index to m - 1.
    if (t.weight == scale) ++t.index, t.weight = 0;
    if (t.index >= m - 1) t = {m - 2, scale};
    taps[static_cast<size_t>(i)] = t;
  }
  return taps;
}

// Builds the group tables for the leading targets. Going from 640 to 352, group 0 has indexes 0 to
// 13, so the last byte it needs is at offset 14 and one 16-byte load holds it.
LineScaler::LineScaler(int sourceWidth, int targetWidth, Kernel kernel)
    : sourceWidth_(std::max(sourceWidth, 0)),
      targetWidth_(std::max(targetWidth, 0)),
      taps_(Taps(sourceWidth_, targetWidth_, kLineWeightScale)) {
#if VELMORA_SCALER_SSSE3
  if (kernel == Kernel::kPortable || !HasSsse3() || sourceWidth_ < 2) return;
  avx2_ = kernel == Kernel::kFastest && HasAvx2();
  for (int g = 0; (g + 1) * kGroup <= targetWidth_; ++g) {
    // Near the line's end the load starts earlier, so that it stays within the line.
    const int start =
        std::min(taps_[static_cast<size_t>(g * kGroup)].index, sourceWidth_ - kGroupBytes);
    if (start < 0) break;
    const int end = taps_[static_cast<size_t>(g * kGroup + kGroup - 1)].index + 1 - start;
    // Groups must run unbroken from target 0, because Scale resumes its scalar loop at groups_ *
    // kGroup. Going from 640 to 256, group 0 would need offset 19, so the whole line is done tap
    // by tap.
    if (end >= kGroupBytes) break;
    groupStart_.push_back(start);
    for (int k = 0; k < kGroup; ++k) {
      const Tap& t = taps_[static_cast<size_t>(g * kGroup + k)];
      // Both offsets lie from 0 to 15, so the top bit of the shuffle byte is clear and it picks a
      // source byte instead of writing zero.
      shuffles_.push_back(static_cast<uint8_t>(t.index - start));
      shuffles_.push_back(static_cast<uint8_t>(t.index - start + 1));
      weights_.push_back(static_cast<int8_t>(kLineWeightScale - t.weight));
      weights_.push_back(static_cast<int8_t>(t.weight));
    }
    ++groups_;
  }
#else
  (void)kernel;
#endif
}

void LineScaler::Scale(const uint8_t* source, uint8_t* target) const {
  if (sourceWidth_ == targetWidth_) {
    std::memcpy(target, source, static_cast<size_t>(targetWidth_));
    return;
  }
  // A single source pixel has no neighbour at index + 1 to read, so it is repeated across the
  // target.
  if (sourceWidth_ == 1) {
    std::memset(target, source[0], static_cast<size_t>(targetWidth_));
    return;
  }
  int i = 0;
#if VELMORA_SCALER_SSSE3
  if (groups_ > 0) {
    const int done = avx2_ ? ScaleGroupsAvx2(source, target, groups_, groupStart_.data(),
                                             shuffles_.data(), weights_.data())
                           : 0;
    ScaleGroupsSsse3(source, target + done * kGroup, groups_ - done, groupStart_.data() + done,
                     shuffles_.data() + done * kGroupBytes, weights_.data() + done * kGroupBytes);
    i = groups_ * kGroup;
  }
#endif
  // Takes the targets after the last group, or the whole line when there are no groups. Bytes 100
  // and 200 at weight 26 give 100 * 38 + 200 * 26 = 9000, and (9000 + 32) >> 6 = 141.
  for (; i < targetWidth_; ++i) {
    const Tap& t = taps_[static_cast<size_t>(i)];
    const int sum =
        source[t.index] * (kLineWeightScale - t.weight) + source[t.index + 1] * t.weight;
    target[i] = static_cast<uint8_t>((sum + kLineWeightScale / 2) >> 6);
  }
}

void BlendRows(const uint8_t* first, const uint8_t* second, int width, int weight, uint8_t* out) {
  // The end weights are plain copies, so InterpolatePlane gets fractions from 1 to 255, below the
  // full 256.
  if (weight <= 0) {
    std::memcpy(out, first, static_cast<size_t>(width));
  } else if (weight >= kRowWeightScale) {
    std::memcpy(out, second, static_cast<size_t>(width));
  } else {
    libyuv::InterpolatePlane(first, 0, second, 0, out, 0, width, 1, weight);
  }
}

PlaneScaler::PlaneScaler(int sourceWidth, int sourceHeight, int targetWidth, int targetHeight,
                         LineScaler::Kernel kernel)
    : lines_(sourceWidth, targetWidth, kernel),
      sourceHeight_(std::max(sourceHeight, 0)),
      rows_(Taps(sourceHeight_, targetHeight, kRowWeightScale)),
      blended_(static_cast<size_t>(std::max(sourceWidth, 0))) {}

// Overwrites blended_ on the way, so two threads must not run Scale on one object at the same
// time.
void PlaneScaler::Scale(const uint8_t* source, int sourceStride, uint8_t* target,
                        int targetStride) {
  const int width = lines_.SourceWidth();
  for (size_t j = 0; j < rows_.size(); ++j) {
    const Tap& t = rows_[j];
    const uint8_t* first = source + static_cast<ptrdiff_t>(t.index) * sourceStride;
    const uint8_t* line = first;
    // A full weight needs no blend: the second row is read in place, as the first is at weight 0.
    // A single source row has weight 0, so no row after it is read.
    if (t.weight >= kRowWeightScale) {
      line = first + sourceStride;
    } else if (t.weight > 0) {
      BlendRows(first, first + sourceStride, width, t.weight, blended_.data());
      line = blended_.data();
    }
    lines_.Scale(line, target + static_cast<ptrdiff_t>(j) * targetStride);
  }
}

}  // namespace platform::capture
