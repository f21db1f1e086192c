/*
 * Wraps xvidcore's single-pass plugin, changing the durations it is told and forwarding its
 * results. Creation passes the expected period and keeps the inner handle in RatePacing, which
 * later calls receive as their own handle.
 */
#include "codec/rate_pacing.h"

#include <algorithm>

namespace codec {
namespace {

constexpr int kMicroseconds = 1000000;

}  // namespace

int32_t PacedFrameUs(int64_t frameUs, int32_t periodUs) {
  // The fallback comes before the clamp, so a period of 0 still gives 1000.
  if (frameUs <= 0) frameUs = periodUs;
  return static_cast<int32_t>(std::clamp<int64_t>(frameUs, kMinPacedFrameUs, kMaxPacedFrameUs));
}

int PacedRatePlugin(void* handle, int opt, void* param1, void* param2) {
  switch (opt) {
    case XVID_PLG_INFO:
      return xvid_plugin_single(nullptr, opt, param1, param2);
    case XVID_PLG_CREATE: {
      const auto* create = static_cast<const xvid_plg_create_t*>(param1);
      auto* pacing = static_cast<RatePacing*>(create->param);
      // Changed in a copy, so the caller's creation record keeps its own time base.
      xvid_plg_create_t inner = *create;
      inner.param = &pacing->single;
      inner.fincr = PacedFrameUs(pacing->periodUs, pacing->periodUs);
      inner.fbase = kMicroseconds;
      const int r = xvid_plugin_single(nullptr, opt, &inner, &pacing->library);
      if (r >= 0) *static_cast<void**>(param2) = pacing;
      return r;
    }
    default:
      break;
  }
  auto* pacing = static_cast<RatePacing*>(handle);
  if (pacing == nullptr) return XVID_ERR_FAIL;
  if (opt == XVID_PLG_AFTER) {
    // The library counts fincr / fbase seconds for the frame just coded.
    auto* data = static_cast<xvid_plg_data_t*>(param1);
    // Written before forwarding, so the inner plugin counts it: 100000 over 1000000 is 0.1 s.
    data->fincr = PacedFrameUs(pacing->frameUs, pacing->periodUs);
    data->fbase = kMicroseconds;
  }
  const int r = xvid_plugin_single(pacing->library, opt, param1, param2);
  if (opt == XVID_PLG_DESTROY) pacing->library = nullptr;
  return r;
}

}  // namespace codec
