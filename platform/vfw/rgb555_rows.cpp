/*
 * Packs rows of 32-bit pixels into 16-bit ones, going from the widest kernel to the narrowest.
 * Each vector kernel does as many whole blocks as fit and returns the pixels it finished, so the
 * next one takes over from there and the portable loop ends the row. They share the same shifts
 * and masks, which keeps the results equal whichever path runs.
 */
#include "platform/vfw/rgb555_rows.h"

#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
// Limited to 64-bit x86, where SSE2 is part of the base instruction set, so Sse2Row runs without a
// CPU check.
#define VELMORA_RGB555_X86 1
#endif

namespace platform::capture {
namespace {

// The masks drop the low three bits of each colour and the whole fourth byte. Bytes B = 255, G =
// 128, R = 8 make p = 0x000880FF, and 0x0400 | 0x0200 | 0x001F = 0x061F.
inline uint16_t Pixel(uint32_t p) {
  return static_cast<uint16_t>(((p >> 9) & 0x7C00) | ((p >> 6) & 0x03E0) | ((p >> 3) & 0x001F));
}

int PortableRow(const uint8_t* bgrx, uint8_t* out, int from, int width) {
  for (int i = from; i < width; ++i) {
    uint32_t p;
    std::memcpy(&p, bgrx + 4 * i, 4);
    const uint16_t q = Pixel(p);
    std::memcpy(out + 2 * i, &q, 2);
  }
  return width;
}

#if VELMORA_RGB555_X86
// Four (SSE2) or eight (AVX2) pixels: each channel's top five bits moved into place, then
// the 32-bit lanes packed to 16 (all below 0x8000, so the signed pack keeps them).
inline __m128i Four(__m128i p) {
  const __m128i r = _mm_and_si128(_mm_srli_epi32(p, 9), _mm_set1_epi32(0x7C00));
  const __m128i g = _mm_and_si128(_mm_srli_epi32(p, 6), _mm_set1_epi32(0x03E0));
  const __m128i b = _mm_and_si128(_mm_srli_epi32(p, 3), _mm_set1_epi32(0x001F));
  return _mm_or_si128(_mm_or_si128(r, g), b);
}

int Sse2Row(const uint8_t* bgrx, uint8_t* out, int width) {
  int i = 0;
  for (; i + 8 <= width; i += 8) {
    const __m128i a = Four(_mm_loadu_si128(reinterpret_cast<const __m128i*>(bgrx + 4 * i)));
    const __m128i b = Four(_mm_loadu_si128(reinterpret_cast<const __m128i*>(bgrx + 4 * i + 16)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * i), _mm_packs_epi32(a, b));
  }
  return i;
}

__attribute__((target("avx2"))) inline __m256i Eight(__m256i p) {
  const __m256i r = _mm256_and_si256(_mm256_srli_epi32(p, 9), _mm256_set1_epi32(0x7C00));
  const __m256i g = _mm256_and_si256(_mm256_srli_epi32(p, 6), _mm256_set1_epi32(0x03E0));
  const __m256i b = _mm256_and_si256(_mm256_srli_epi32(p, 3), _mm256_set1_epi32(0x001F));
  return _mm256_or_si256(_mm256_or_si256(r, g), b);
}

__attribute__((target("avx2"))) int Avx2Row(const uint8_t* bgrx, uint8_t* out, int width) {
  int i = 0;
  for (; i + 16 <= width; i += 16) {
    const __m256i a = Eight(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(bgrx + 4 * i)));
    const __m256i b =
        Eight(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(bgrx + 4 * i + 32)));
    // The pack works within each 128-bit half; the permute puts the pixels back in order.
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 2 * i),
                        _mm256_permute4x64_epi64(_mm256_packs_epi32(a, b), 0xD8));
  }
  return i;
}

bool HasAvx2() {
  static const bool has = __builtin_cpu_supports("avx2");
  return has;
}
#endif

}  // namespace

void BgrxToRgb555Row(const uint8_t* bgrx, uint8_t* rgb555, int width, Rgb555Kernel kernel) {
  int done = 0;
#if VELMORA_RGB555_X86
  if (kernel == Rgb555Kernel::kFastest) {
    if (HasAvx2()) done = Avx2Row(bgrx, rgb555, width);
    // Counts from where AVX2 stopped, hence the += and the moved pointers. A width of 30 goes 16 +
    // 8 + 6 through the three loops with AVX2, and 24 + 6 without.
    done += Sse2Row(bgrx + 4 * done, rgb555 + 2 * done, width - done);
  }
#else
  (void)kernel;
#endif
  PortableRow(bgrx, rgb555, done, width);
}

}  // namespace platform::capture
