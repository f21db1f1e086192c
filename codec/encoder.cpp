#include "codec/encoder.h"

#include <xvid.h>

#include <array>
#include <new>

#include "codec/library.h"
#include "codec/limits.h"
#include "codec/rate_pacing.h"
#include "codec/xvid_mapping.h"
#include "state/stream_settings.h"

namespace codec {
namespace {

// The adapter's encoder instance behind encCreate.handle.
struct EncoderInstance {
  void* library_handle;
  int32_t width;
  int32_t height;
  size_t max_frame_bytes;
  // Set when a frame was dropped after the library was called for it: its reference may
  // have moved on to a picture no receiver got, so the next frame must not predict from it.
  bool key_frame_owed;
  // What rate control is told of time; the library holds its address.
  RatePacing pacing;
};

// Fixed quantisers, coarser and coarser, for a frame above the encoder's limit.
constexpr std::array<int, 3> kRecodeQuantisers = {8, 16, 31};

bool Fail(CodecResult* result, CodecResult value) {
  if (result) *result = value;
  return false;
}

bool Succeed(CodecResult* result) {
  if (result) *result = kCodecOk;
  return true;
}

// One library encode of the current encFrame; returns the library's result.
int EncodeOnce(EncoderInstance& enc, const EncodeFrameRecord& encFrame, size_t capacity,
               xvid_enc_stats_t& stats, bool& key_frame) {
  stats = MakeEncodeStats();
  key_frame = false;
  std::optional<xvid_enc_frame_t> frame = MapEncodeFrame(encFrame, enc.width, capacity);
  if (!frame) return XVID_ERR_FORMAT;
  const int r = Library().encore(enc.library_handle, XVID_ENC_ENCODE, &*frame, &stats);
  key_frame = (frame->out_flags & XVID_KEYFRAME) != 0;
  // A library that claims more bytes than the space holds is not to be believed.
  if (r > 0 && static_cast<size_t>(r) > capacity) return XVID_ERR_FAIL;
  return r;
}

}  // namespace

bool CreateEncoder(EncoderCreateRecord& encCreate, const EncoderSettings& settings,
                   CodecResult* result) {
  encCreate.width = settings.nVideoInWidth;
  encCreate.height = settings.nVideoInHeight;
  encCreate.fincr = 1;
  encCreate.fbase = 25;
  encCreate.rc_bitrate = settings.lTargetBitrate;
  encCreate.rc_reaction_delay_factor = -1;
  encCreate.rc_averaging_period = -1;
  encCreate.rc_buffer = -1;
  encCreate.max_quantizer = 31;
  encCreate.min_quantizer = 1;
  encCreate.max_key_interval = settings.nKeyInterval;
  if (encCreate.handle) return Succeed(result);

  if (!IsAcceptedPictureSize(encCreate.width, encCreate.height) || encCreate.rc_bitrate <= 0 ||
      settings.maxFrameBytes == 0) {
    return Fail(result, kCodecBadArgument);
  }
  if (!EnsureCodecLibrary()) return Fail(result, kCodecFailure);
  auto* enc = new (std::nothrow) EncoderInstance{nullptr,
                                                 encCreate.width,
                                                 encCreate.height,
                                                 settings.maxFrameBytes,
                                                 /*key_frame_owed=*/false,
                                                 RatePacing{}};
  if (!enc) return Fail(result, kCodecOutOfMemory);

  XvidEncoderCreate create;
  MapEncoderCreate(encCreate, create);
  enc->pacing.single = create.single;
  enc->pacing.periodUs =
      settings.framePeriodUs > 0
          ? settings.framePeriodUs
          : static_cast<int32_t>(int64_t{1000000} * encCreate.fincr / encCreate.fbase);
  create.plugin.func = PacedRatePlugin;
  create.plugin.param = &enc->pacing;
  const int r = Library().encore(nullptr, XVID_ENC_CREATE, &create.create, nullptr);
  if (r < 0 || !create.create.handle) {
    delete enc;
    return Fail(result, r < 0 ? MapLibraryError(r) : kCodecFailure);
  }
  enc->library_handle = create.create.handle;
  encCreate.handle = enc;
  return Succeed(result);
}

bool EncodeFrame(const EncoderCreateRecord& encCreate, EncodeFrameRecord& encFrame,
                 EncodeStatsRecord& encStats, std::atomic<uint32_t>& nFramesSinceKey,
                 const FrameSettings& settings, std::span<const uint8_t> frame,
                 std::span<uint8_t> payload, CodecResult* result) {
  auto* enc = static_cast<EncoderInstance*>(encCreate.handle);
  encFrame.length = 0;
  if (!enc) return Fail(result, kCodecFailure);
  if (settings.nQualityPreset < 0 || settings.nQualityPreset >= kPresetCount) {
    return Fail(result, kCodecBadArgument);
  }
  encFrame.general = static_cast<int32_t>(GeneralPresets[settings.nQualityPreset]);
  encFrame.motion = static_cast<int32_t>(MotionPresets[settings.nQualityPreset]);

  // The library reads a whole picture and writes without a bound: check both spaces first.
  const size_t bytes_per_pixel = settings.bUseRGB16 ? 2 : 3;
  const size_t picture = static_cast<size_t>(enc->width) * enc->height * bytes_per_pixel;
  const size_t capacity = EncoderOutputCapacity(enc->width, enc->height);
  if (frame.size() < picture || payload.size() < capacity) {
    return Fail(result, kCodecBadArgument);
  }

  const uint32_t count = nFramesSinceKey.load(std::memory_order_relaxed) + 1;
  nFramesSinceKey.store(count, std::memory_order_relaxed);
  const bool forced = state::IsForcedKeyFrame(count, settings.nKeyInterval) ||
                      enc->key_frame_owed || settings.forceKeyFrame;
  encFrame.intra = forced ? 1 : -1;
  encFrame.bitstream = payload.data();
  encFrame.image = const_cast<uint8_t*>(frame.data());  // read only by the library
  encFrame.colorspace = settings.bUseRGB16 ? kColorspaceRgb555 : kColorspaceBgr24;
  encFrame.quant = 0;
  encFrame.quant_intra_matrix = nullptr;
  encFrame.quant_inter_matrix = nullptr;
  encFrame.hint = {};

  xvid_enc_stats_t stats;
  bool key_frame = false;
  enc->pacing.frameUs = PacedFrameUs(settings.frameUs, enc->pacing.periodUs);
  int r = EncodeOnce(*enc, encFrame, capacity, stats, key_frame);
  const int rate_control_quant = stats.quant;
  for (int quant : kRecodeQuantisers) {
    if (r < 0 || static_cast<size_t>(r) <= enc->max_frame_bytes) break;
    if (quant <= rate_control_quant) continue;
    // The frame's time was counted by the first attempt.
    enc->pacing.frameUs = kMinPacedFrameUs;
    encFrame.intra = 1;
    encFrame.quant = quant;
    r = EncodeOnce(*enc, encFrame, capacity, stats, key_frame);
  }
  encFrame.quant = 0;
  encStats = MapEncodeStats(stats);
  if (r < 0 || static_cast<size_t>(r) > enc->max_frame_bytes) {
    // Any library call may have moved its reference on.
    enc->key_frame_owed = true;
    encFrame.intra = 0;
    return Fail(result, r < 0 ? MapLibraryError(r) : kCodecFailure);
  }
  encFrame.length = r;
  encFrame.intra = key_frame ? 1 : 0;
  if (key_frame) {
    nFramesSinceKey.store(1, std::memory_order_relaxed);
    enc->key_frame_owed = false;
  }
  return Succeed(result);
}

void DestroyEncoder(EncoderCreateRecord& encCreate) {
  auto* enc = static_cast<EncoderInstance*>(encCreate.handle);
  if (!enc) return;
  Library().encore(enc->library_handle, XVID_ENC_DESTROY, nullptr, nullptr);
  delete enc;
  encCreate.handle = nullptr;
}

}  // namespace codec
