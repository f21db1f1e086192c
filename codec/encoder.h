// The encoder operations: one encoder per process, created when sending starts, used once
// per captured frame on the capture thread, destroyed when sending stops. The records live
// in the process-wide state; these functions fill them and call the library through the
// seam of codec/library.h.
//
// encCreate.handle points to an encoder instance of this adapter (the library's handle and
// the adapter's own per-encoder state); it is null while there is no encoder.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <span>

#include "state/codec_records.h"

namespace codec {

// The settings an encoder is created with, read when sending starts.
struct EncoderSettings {
  int32_t nVideoInWidth;
  int32_t nVideoInHeight;
  int32_t lTargetBitrate;  // bits per second
  int32_t nKeyInterval;    // frames; the library's own key-frame spacing
  // The largest encoded frame the encoder hands out (the sender passes the largest frame a
  // receiver can reassemble); kept by the encoder for its life. Must be positive.
  size_t maxFrameBytes;
  // The period at which frames are expected to come, in microseconds, for rate control only:
  // the stream's time base stays 1/25 s. 0 or less: 1/25 s.
  int32_t framePeriodUs = 0;
};

// Fills encCreate (25 frames per second, single-pass rate control at lTargetBitrate with the
// library's default reaction, averaging and buffer, quantiser 1 to 31, key interval) and
// creates the encoder unless one exists. Rate control budgets lTargetBitrate over the time
// the frames stand for (codec/rate_pacing.h), not over the stream's 1/25 s a frame. It
// creates nothing when an encoder exists (then it returns true, and the encoder keeps its
// size, frame limit and period). False on failure, with *result the CodecResult
// (1 out of memory, 2 bad argument, -1 failure); the handle then stays null.
[[nodiscard]] bool CreateEncoder(EncoderCreateRecord& encCreate, const EncoderSettings& settings,
                                 CodecResult* result = nullptr);

// The settings read afresh for every frame.
struct FrameSettings {
  int32_t nQualityPreset;  // 0..6
  int32_t nKeyInterval;    // forced key frame when the counter reaches a multiple of this + 5
  bool bUseRGB16;          // frame is RGB555 read top-down; else 24-bit BGR read bottom-up
  // The time this frame stands for (since the frame before it), in microseconds, which rate
  // control spends the bitrate over; 0 or less: the encoder's frame period.
  int64_t frameUs = 0;
  // Code this frame as a key frame (a receiver asked for one). Rate control counts its bits
  // as any frame's, so the frames after it get fewer.
  bool forceKeyFrame = false;
};

// Encodes `frame` (width x height of the encoder, 3 or 2 bytes per pixel) into `payload`,
// which must hold EncoderOutputCapacity(width, height) from codec/limits.h: the library
// writes without a bound. Nothing outside `payload` is written.
//
// Counts the frame in nFramesSinceKey and forces a key frame on a multiple of
// nKeyInterval + 5, and when settings.forceKeyFrame asks for one. A frame larger than the encoder's
// maxFrameBytes is coded again at once as a key frame with coarser fixed quantisers until it fits.
// On success encFrame.length is the encoded size and encFrame.intra 1 for a key frame (the counter
// is then 1), 0 otherwise. On failure the frame is to be dropped; the next frame is then coded as a
// key frame, since the library's reference may differ from what receivers got.
[[nodiscard]] bool EncodeFrame(const EncoderCreateRecord& encCreate, EncodeFrameRecord& encFrame,
                               EncodeStatsRecord& encStats, std::atomic<uint32_t>& nFramesSinceKey,
                               const FrameSettings& settings, std::span<const uint8_t> frame,
                               std::span<uint8_t> payload, CodecResult* result = nullptr);

// Destroys the encoder if there is one and nulls the handle.
void DestroyEncoder(EncoderCreateRecord& encCreate);

}  // namespace codec
