#include "codec/xvid_mapping.h"

#include "codec/limits.h"

namespace codec {

// What each release-0.9 flag became in xvidcore 1.3:
//
//   0.9 flag              bit        1.3 field    1.3 flag
//   XVID_H263QUANT        0x10       vol_flags    (default: no XVID_VOL_MPEGQUANT)
//   XVID_MPEGQUANT        0x20       vol_flags    XVID_VOL_MPEGQUANT
//   XVID_HALFPEL          0x40       vop_flags    XVID_VOP_HALFPEL
//   XVID_INTER4V          0x8000     vop_flags    XVID_VOP_INTER4V
//   PMV_HALFPELREFINE16   0x20000    motion       XVID_ME_HALFPELREFINE16
//   PMV_EXTSEARCH16       0x40000    motion       XVID_ME_EXTSEARCH16
//   PMV_EARLYSTOP16       0x80000    motion       none: the 1.3 search stops early by itself
//   PMV_USESQUARES16      0x800000   motion       XVID_ME_USESQUARES16
//   PMV_HALFPELREFINE8    0x2000000  motion       XVID_ME_HALFPELREFINE8
//   PMV_EARLYSTOP8        0x8000000  motion       none: as PMV_EARLYSTOP16
//
//   record field          1.3 structure
//   rc_bitrate, rc_*      xvid_plugin_single_t through the single-pass plugin (<= 0: default)
//   min/max_quantizer     min_quant[0..2], max_quant[0..2] (I, P and B frames alike)
//   intra 1 / -1          type XVID_TYPE_IVOP / XVID_TYPE_AUTO
//   colorspace 0          XVID_CSP_BGR | XVID_CSP_VFLIP, stride width x 3 bytes
//   colorspace 10         XVID_CSP_RGB555, stride width x 2 bytes
//   0x80000000 (decode)   XVID_CSP_PLANAR into the decoder's own planes, then turned into
//                         the bottom-up BGR image (codec/bgr24_conversion.h); the library's
//                         BGR output costs as much as the decoding itself
//   key-frame report      out_flags & XVID_KEYFRAME

namespace {

int OrDefault(int32_t value, int32_t fallback) {
  return value > 0 ? value : fallback;
}

}  // namespace

void MapEncoderCreate(const EncoderCreateRecord& record, XvidEncoderCreate& out) {
  out = {};
  out.single.version = XVID_VERSION;
  out.single.bitrate = record.rc_bitrate;
  out.single.reaction_delay_factor =
      OrDefault(record.rc_reaction_delay_factor, kDefaultReactionDelayFactor);
  out.single.averaging_period = OrDefault(record.rc_averaging_period, kDefaultAveragingPeriod);
  out.single.buffer = OrDefault(record.rc_buffer, kDefaultRateBuffer);
  out.plugin.func = xvid_plugin_single;
  out.plugin.param = &out.single;

  xvid_enc_create_t& c = out.create;
  c.version = XVID_VERSION;
  c.width = record.width;
  c.height = record.height;
  c.fincr = record.fincr;
  c.fbase = record.fbase;
  for (int i = 0; i < 3; ++i) {
    c.min_quant[i] = record.min_quantizer;
    c.max_quant[i] = record.max_quantizer;
  }
  c.max_key_interval = record.max_key_interval;
  c.max_bframes = 0;
  c.global = 0;
  c.num_threads = 0;  // threads measured no faster for this preset
  c.plugins = &out.plugin;
  c.num_plugins = 1;
}

int VolFlagsFor(uint32_t general) {
  return (general & XVID_MPEGQUANT) ? XVID_VOL_MPEGQUANT : 0;
}

int VopFlagsFor(uint32_t general) {
  int flags = 0;
  if (general & XVID_HALFPEL) flags |= XVID_VOP_HALFPEL;
  if (general & XVID_INTER4V) flags |= XVID_VOP_INTER4V;
  return flags;
}

int MotionFlagsFor(uint32_t motion) {
  int flags = 0;
  if (motion & PMV_HALFPELREFINE16) flags |= XVID_ME_HALFPELREFINE16;
  if (motion & PMV_HALFPELREFINE8) flags |= XVID_ME_HALFPELREFINE8;
  if (motion & PMV_EXTSEARCH16) flags |= XVID_ME_EXTSEARCH16;
  if (motion & PMV_USESQUARES16) flags |= XVID_ME_USESQUARES16;
  return flags;
}

std::optional<xvid_enc_frame_t> MapEncodeFrame(const EncodeFrameRecord& record, int32_t width,
                                               size_t capacity) {
  xvid_enc_frame_t f{};
  f.version = XVID_VERSION;
  const auto general = static_cast<uint32_t>(record.general);
  f.vol_flags = VolFlagsFor(general);
  f.vop_flags = VopFlagsFor(general);
  f.motion = MotionFlagsFor(static_cast<uint32_t>(record.motion));
  f.bitstream = record.bitstream;
  // The library does not honour this bound; the caller sizes the space for the worst case.
  f.length = capacity > static_cast<size_t>(INT32_MAX) ? INT32_MAX : static_cast<int>(capacity);
  f.input.plane[0] = record.image;
  switch (record.colorspace) {
    case kColorspaceBgr24:
      f.input.csp = XVID_CSP_BGR | XVID_CSP_VFLIP;
      f.input.stride[0] = width * 3;
      break;
    case kColorspaceRgb555:
      f.input.csp = XVID_CSP_RGB555;
      f.input.stride[0] = width * 2;
      break;
    default:
      return std::nullopt;
  }
  f.type = record.intra == 1 ? XVID_TYPE_IVOP : XVID_TYPE_AUTO;
  f.quant = record.quant > 0 ? record.quant : 0;
  f.quant_intra_matrix = static_cast<unsigned char*>(record.quant_intra_matrix);
  f.quant_inter_matrix = static_cast<unsigned char*>(record.quant_inter_matrix);
  return f;
}

xvid_enc_stats_t MakeEncodeStats() {
  xvid_enc_stats_t s{};
  s.version = XVID_VERSION;
  return s;
}

EncodeStatsRecord MapEncodeStats(const xvid_enc_stats_t& stats) {
  return EncodeStatsRecord{stats.quant, stats.hlength, stats.kblks, stats.mblks, stats.ublks};
}

xvid_dec_create_t MapDecoderCreate(const DecoderCreateRecord& record) {
  xvid_dec_create_t c{};
  c.version = XVID_VERSION;
  c.width = record.width;
  c.height = record.height;
  c.num_threads = 0;
  return c;
}

xvid_dec_frame_t MapPlanarDecode(int32_t general, void* bitstream, int32_t length) {
  xvid_dec_frame_t f{};
  f.version = XVID_VERSION;
  f.general = general;
  f.bitstream = bitstream;
  f.length = length;
  // The library writes planes that the decoder owns (codec/decoder.cpp points them there).
  f.output.csp = XVID_CSP_PLANAR;
  return f;
}

std::optional<xvid_dec_frame_t> MapDecodeFrame(const DecodeFrameRecord& record) {
  if (record.colorspace != kColorspaceDecodeBgr24 || record.stride <= 0 ||
      record.stride > kMaxPictureDimension) {
    return std::nullopt;
  }
  // record.image is written only by the conversion after the decoding.
  return MapPlanarDecode(record.general, record.bitstream, record.length);
}

xvid_dec_stats_t MakeDecodeStats() {
  xvid_dec_stats_t s{};
  s.version = XVID_VERSION;
  return s;
}

CodecResult MapLibraryError(int xvid_result) {
  switch (xvid_result) {
    case XVID_ERR_MEMORY:
      return kCodecOutOfMemory;
    case XVID_ERR_FORMAT:
    case XVID_ERR_VERSION:
      return kCodecBadArgument;
    default:
      return kCodecFailure;
  }
}

}  // namespace codec
