// Turns the codec records (state/codec_records.h, in the release-0.9 shape) into the structures of
// the xvidcore release we link (1.3.x), and the library's results back into CodecResult.
// Pure functions: no library call happens here.
#pragma once

#include <xvid.h>

#include <cstddef>
#include <cstdint>
#include <optional>

#include "state/codec_records.h"

namespace codec {

// Rate-control defaults of the library, chosen where a record holds 0 or less.
inline constexpr int32_t kDefaultReactionDelayFactor = 16;
inline constexpr int32_t kDefaultAveragingPeriod = 100;
inline constexpr int32_t kDefaultRateBuffer = 100;

// The creation structure with the single-pass rate-control plugin it points to. Filled in
// place by MapEncoderCreate, which wires the internal pointers: do not copy it afterwards.
struct XvidEncoderCreate {
  xvid_enc_create_t create;
  xvid_enc_plugin_t plugin;
  xvid_plugin_single_t single;
};

void MapEncoderCreate(const EncoderCreateRecord& record, XvidEncoderCreate& out);

// Flag translation of the release-0.9 general and motion words.
int VolFlagsFor(uint32_t general);
int VopFlagsFor(uint32_t general);
int MotionFlagsFor(uint32_t motion);

// The frame structure for one encode of `record` (its preset words, image, colour format,
// quantiser, intra request) on a picture `width` pixels wide, writing at record.bitstream
// into `capacity` bytes. nullopt for a colour format the adapter does not know.
std::optional<xvid_enc_frame_t> MapEncodeFrame(const EncodeFrameRecord& record, int32_t width,
                                               size_t capacity);

// A zeroed stats structure of the right version.
xvid_enc_stats_t MakeEncodeStats();
// Copies what EncodeStatsRecord holds.
EncodeStatsRecord MapEncodeStats(const xvid_enc_stats_t& stats);

xvid_dec_create_t MapDecoderCreate(const DecoderCreateRecord& record);

// The decode structure for one frame of `length` bytes at `bitstream`, asking for planar
// 4:2:0 output whose planes the caller points it at.
xvid_dec_frame_t MapPlanarDecode(int32_t general, void* bitstream, int32_t length);

// The decode structure for `record`: MapPlanarDecode of its general word, bitstream and
// length (the caller converts the planes into record.image); nullopt for a colour format
// other than 24-bit bottom-up, or a stride that is not positive.
std::optional<xvid_dec_frame_t> MapDecodeFrame(const DecodeFrameRecord& record);

xvid_dec_stats_t MakeDecodeStats();

// A negative library result as a CodecResult: memory -> 1, format/version -> 2, else -1.
CodecResult MapLibraryError(int xvid_result);

}  // namespace codec
