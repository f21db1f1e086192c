// The stream settings as small pure functions: the bandwidth tiers, the limits of the
// setters, the picture-size names, the codec labels, and the values derived from the
// settings that the sender, the frame pipeline and the encoder compute.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace state {

// What SetBandwidth chooses for a bandwidth in bits per second.
struct BandwidthTier {
  int32_t lTargetBitrate;
  int32_t nFrameRate;
  int32_t nKeyInterval;
};

// Bandwidths at or below 128000 (zero and negative too) count as 128000; there is no
// upper limit. 128000 → 5 fps / key 50; ≤384000 → 10 / 30; ≤1000000 → 15 / 15; above → 30 / 10.
// The target bitrate is the bandwidth less 100000.
BandwidthTier TierForBandwidth(int32_t lBandwidth);

inline constexpr int32_t kMinSendFrameRate = 1;
inline constexpr int32_t kMaxSendFrameRate = 30;
// SetSendFrameRate accepts 1 to 30 inclusive.
bool IsValidSendFrameRate(int32_t sFrameRate);

// SetLanguageVersion accepts 1 (Chinese) and 2 (English).
bool IsValidLanguage(int32_t nLanguageVersion);

struct PictureSize {
  int32_t width;
  int32_t height;
};

// "QCIF" 176x144, "CIF" 352x288, "4CIF" 704x576, "16CIF" 1408x1152: whole text, case-sensitive.
std::optional<PictureSize> PictureSizeByName(std::string_view name);

// The largest picture any name selects (16CIF), and its bytes at 3 bytes per pixel: the
// buffers that hold a whole picture are sized for it, so every named size fits.
inline constexpr PictureSize kLargestPicture = {1408, 1152};
inline constexpr int32_t kLargestPictureBytes = kLargestPicture.width * kLargestPicture.height * 3;

// The label SetCompressType stores: the first of "261", "263", "MPEG4" found anywhere in
// the text (case-sensitive) picks "Dalvex H.261", "Dalvex H.263", "Dalvex MPEG4".
std::optional<std::string_view> CodecLabelFor(std::string_view szCompressType);

// The label every construction stores.
inline constexpr std::string_view kDefaultCodecLabel = "MPEG4";

// Timestamp increment per frame in 1/8 ms: (1000 / frame rate, integer division) × 8.
// A frame rate below 1, which no setter stores, counts as 1.
uint32_t TimestampStep(int32_t nFrameRate);

// The throttle: below 30 fps a frame that comes sooner than 1000 / frame rate − 10 ms
// after the last frame taken is skipped; at 30 (and above) every frame is taken, which
// the threshold 0 expresses. A frame rate below 1 counts as 1.
uint32_t ThrottleThresholdMs(int32_t nFrameRate);
// Whether the pipeline skips a frame arriving at tick now; unsigned arithmetic, so the
// wrap of the tick count does no harm.
bool ShouldSkipFrame(int32_t nFrameRate, uint32_t now, uint32_t dwLastFrameTick);

// A key frame is forced whenever the frame counter reaches a multiple of key interval + 5
// (unsigned remainder). A divisor of 0, which no setter produces, forces nothing.
bool IsForcedKeyFrame(uint32_t nFramesSinceKey, int32_t nKeyInterval);

}  // namespace state
