// The codec records: the parameter records that the system keeps for its one encoder
// (encCreate, encFrame, encStats, in the process-wide state) and for each receiving
// control's decoder (m_decCreate, m_decFrame). Their fields, flags and result numbers keep
// the names, order and values of the record interface the control was written for,
// xvidcore's release-0.9 interface (interface version 0x20001); codec/encoder.h and
// codec/decoder.h fill them, and codec/xvid_mapping.h maps them onto the structures of the
// xvidcore 1.3 release we link.
//
// All records are plain aggregates: zeroing one (`rec = {}`) is how the control resets it.
// A zeroed record has a null handle, which means "no encoder" / "no decoder".
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace codec {

// Results of the codec operations, numbered as the release-0.9 interface returns them.
enum CodecResult : int32_t {
  kCodecOk = 0,
  kCodecOutOfMemory = 1,
  kCodecBadArgument = 2,  // bad argument or format
  kCodecFailure = -1,
};

// Creation parameters of the encoder; handle is the encoder instance (null: none).
struct EncoderCreateRecord {
  int32_t width;
  int32_t height;
  int32_t fincr;
  int32_t fbase;
  int32_t rc_bitrate;
  int32_t rc_reaction_delay_factor;
  int32_t rc_averaging_period;
  int32_t rc_buffer;
  int32_t max_quantizer;
  int32_t min_quantizer;
  int32_t max_key_interval;
  void* handle;
};

// Motion-estimation hints; no preset uses them, so they stay zero.
struct HintBlock {
  void* hintstream;
  int32_t hintlength;
  int32_t rawhints;
};

// Per-frame encoding parameters. length and intra are also outputs: the encoded size in
// bytes, and 1 if a key frame was coded, 0 if not.
struct EncodeFrameRecord {
  int32_t general;
  int32_t motion;
  void* bitstream;
  int32_t length;
  void* image;
  int32_t colorspace;
  void* quant_intra_matrix;
  void* quant_inter_matrix;
  int32_t quant;
  int32_t intra;
  HintBlock hint;
};

// Statistics the encoder fills after each frame; informational only.
struct EncodeStatsRecord {
  int32_t quant;
  int32_t hlength;
  int32_t kblks;
  int32_t mblks;
  int32_t ublks;
};

// Creation parameters of a decoder; handle is the decoder instance (null: none).
struct DecoderCreateRecord {
  int32_t width;
  int32_t height;
  void* handle;
};

// Per-frame decoding parameters. length is in: bytes of the frame; out: bytes the library
// says it consumed (informational, not trusted).
struct DecodeFrameRecord {
  int32_t general;
  void* bitstream;
  int32_t length;
  void* image;
  int32_t stride;  // in pixels: a row is stride x 3 bytes
  int32_t colorspace;
};

// Colour formats of the records.
inline constexpr int32_t kColorspaceBgr24 = 0;    // 24-bit BGR, read bottom-up
inline constexpr int32_t kColorspaceRgb555 = 10;  // RGB555, read top-down
inline constexpr int32_t kColorspaceVFlip = static_cast<int32_t>(0x80000000u);
inline constexpr int32_t kColorspaceDecodeBgr24 = kColorspaceBgr24 | kColorspaceVFlip;

// General flags of the release-0.9 interface.
inline constexpr uint32_t XVID_H263QUANT = 0x10;
inline constexpr uint32_t XVID_MPEGQUANT = 0x20;
inline constexpr uint32_t XVID_HALFPEL = 0x40;
inline constexpr uint32_t XVID_INTER4V = 0x8000;
// Motion flags of the release-0.9 interface.
inline constexpr uint32_t PMV_HALFPELREFINE16 = 0x20000;
inline constexpr uint32_t PMV_EXTSEARCH16 = 0x40000;
inline constexpr uint32_t PMV_EARLYSTOP16 = 0x80000;
inline constexpr uint32_t PMV_USESQUARES16 = 0x800000;
inline constexpr uint32_t PMV_HALFPELREFINE8 = 0x2000000;
inline constexpr uint32_t PMV_EARLYSTOP8 = 0x8000000;

inline constexpr int32_t kPresetCount = 7;

// The quality presets as one table of fourteen words: seven motion words, then seven
// general words. MotionPresets and GeneralPresets are views into it.
inline constexpr std::array<uint32_t, 2 * kPresetCount> kPresetTable = {
    // MotionPresets
    0x00000000, 0x00080000, 0x00080000, 0x000A0000, 0x000A0000, 0x0A0A0000, 0x0A8E0000,
    // GeneralPresets
    0x00000010, 0x00000020, 0x00000010, 0x00000050, 0x00008050, 0x00008050, 0x00008050};
inline constexpr std::span<const uint32_t, kPresetCount> MotionPresets{kPresetTable.data(),
                                                                       kPresetCount};
inline constexpr std::span<const uint32_t, kPresetCount> GeneralPresets{
    kPresetTable.data() + kPresetCount, kPresetCount};

}  // namespace codec
