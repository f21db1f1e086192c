#include "state/stream_settings.h"

#include <array>
#include <utility>

namespace state {

BandwidthTier TierForBandwidth(int32_t lBandwidth) {
  const int32_t b = lBandwidth <= 128000 ? 128000 : lBandwidth;
  BandwidthTier tier{};
  // b ≥ 128000, so the subtraction cannot overflow.
  tier.lTargetBitrate = b - 100000;
  // Also reached by every smaller bandwidth: 64000 is raised to 128000, giving a target of 28000
  // at 5 fps. 128001 already falls into the next tier.
  if (b == 128000) {
    tier.nFrameRate = 5;
    tier.nKeyInterval = 50;
  } else if (b <= 384000) {
    tier.nFrameRate = 10;
    tier.nKeyInterval = 30;
  } else if (b <= 1000000) {
    tier.nFrameRate = 15;
    tier.nKeyInterval = 15;
  } else {
    tier.nFrameRate = 30;
    tier.nKeyInterval = 10;
  }
  return tier;
}

bool IsValidSendFrameRate(int32_t sFrameRate) {
  return sFrameRate >= kMinSendFrameRate && sFrameRate <= kMaxSendFrameRate;
}

bool IsValidLanguage(int32_t nLanguageVersion) {
  return nLanguageVersion == 1 || nLanguageVersion == 2;
}

std::optional<PictureSize> PictureSizeByName(std::string_view name) {
  static constexpr std::array<std::pair<std::string_view, PictureSize>, 4> kSizes = {{
      {"QCIF", {176, 144}},
      {"CIF", {352, 288}},
      {"4CIF", {704, 576}},
      {"16CIF", {1408, 1152}},
  }};
  for (const auto& [text, size] : kSizes) {
    if (name == text) return size;
  }
  return std::nullopt;
}

std::optional<std::string_view> CodecLabelFor(std::string_view szCompressType) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 3> kLabels = {{
      {"261", "Dalvex H.261"},
      {"263", "Dalvex H.263"},
      {"MPEG4", "Dalvex MPEG4"},
  }};
  // Table order decides when several needles occur: "263 or 261" gives the H.261 label. The
  // returned view points at a literal, so it stays valid.
  for (const auto& [needle, label] : kLabels) {
    if (szCompressType.find(needle) != std::string_view::npos) return label;
  }
  return std::nullopt;
}

uint32_t TimestampStep(int32_t nFrameRate) {
  const int32_t rate = nFrameRate < 1 ? 1 : nFrameRate;
  // Dividing first drops the fraction: at 30 fps, 1000 / 30 is 33 and the step 264.
  return static_cast<uint32_t>(1000 / rate) * 8;
}

uint32_t ThrottleThresholdMs(int32_t nFrameRate) {
  if (nFrameRate >= kMaxSendFrameRate) return 0;
  const int32_t rate = nFrameRate < 1 ? 1 : nFrameRate;
  // At 10 fps this gives 90. The highest rate to get here, 29, gives 34 - 10 = 24, so the cast
  // never sees a negative number.
  return static_cast<uint32_t>(1000 / rate - 10);
}

bool ShouldSkipFrame(int32_t nFrameRate, uint32_t now, uint32_t dwLastFrameTick) {
  // With the last tick at 0xFFFFFFF0 and now at 0x10 the difference is 32, so at 10 fps the frame
  // is skipped. A difference equal to the threshold is taken.
  return now - dwLastFrameTick < ThrottleThresholdMs(nFrameRate);
}

bool IsForcedKeyFrame(uint32_t nFramesSinceKey, int32_t nKeyInterval) {
  const uint32_t period = static_cast<uint32_t>(nKeyInterval) + 5u;
  return period != 0 && nFramesSinceKey % period == 0;  // a period of 0 forces nothing
}

}  // namespace state
