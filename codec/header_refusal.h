// Why the stream headers of a frame are refused before the library sees them: each value
// names the field that is malformed, forbidden by the visual syntax, or a feature that no
// sender of ours nor ffmpeg's MPEG-4 encoder uses (codec/mpeg4_header_check.h says why).
#pragma once

#include <cstdint>

namespace codec {

enum class HeaderRefusal : uint8_t {
  kNone,
  kNoStartCode,     // the frame (or a layer header) does not begin with its start code
  kPictures,        // more than one VOP, or stream headers after the VOP
  kTruncated,       // the frame ends inside a header
  kMarker,          // a marker bit is 0
  kNoLayer,         // a picture before any video-object-layer header
  kObjectType,      // fine-granularity-scalable layer
  kVersion,         // reserved video_object_layer_verid
  kAspectRatio,     // reserved aspect_ratio_info, or a pixel aspect with a 0 in it
  kChromaFormat,    // anything but 4:2:0
  kShape,           // not rectangular
  kTimeResolution,  // vop_time_increment_resolution 0
  kSprite,          // sprite_enable: static sprites or global motion
  kQuantPrecision,  // quant_precision outside 3..9
  kBitsPerPixel,    // bits_per_pixel outside 4..12
  kQuantMatrix,     // a loaded quantiser matrix starting with 0
  kComplexity,      // complexity estimation headers
  kNewpred,         // NEWPRED
  kScalability,     // a scalable (enhancement) layer
  kCodingType,      // a B- or S-VOP
  kTimeBase,        // more modulo_time_base seconds than any live stream has between VOPs
  kTimeIncrement,   // vop_time_increment not below the resolution
  kQuantiser,       // vop_quant 0
  kFcode,           // vop_fcode_forward 0
  kPictureSize,     // a layer header of another picture size than the decoder's
};

// A short text for logs and test messages ("fcode", "picture size").
const char* HeaderRefusalName(HeaderRefusal refusal);

}  // namespace codec
