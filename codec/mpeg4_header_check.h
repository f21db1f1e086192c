// Refusing, before the library sees a frame, the MPEG-4 stream headers that the library
// takes on trust: values the visual syntax forbids (a VOP fcode of 0, a quantiser of 0, a
// time-increment resolution of 0, reserved codes) and features no sender of this system
// nor ffmpeg's MPEG-4 encoder uses, whose decoding in the library misbehaves on hostile
// input (sprites and global motion, non-rectangular shape, scalability, NEWPRED,
// complexity estimation, B- and S-VOPs). The library uses these fields as shifts, divisors
// and table indexes without a check, so a frame from the network must not reach it with
// them.
//
// A frame from any sender of ours or ffmpeg is the stream headers, if any, then one VOP;
// anything else is a frame whose datagrams were doubled or came out of order, and the
// library would decode from its middle.
//
// A P frame has no layer header of its own; its VOP header is read with the layer header
// that came before it. So the check remembers the last layer header it let through, as
// the library does, and refuses a picture before any. One check per decoder, on the
// decoder's thread.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

namespace codec {

enum class HeaderRefusal : uint8_t {
  kNone,
  kNoStartCode,     // the frame does not begin with a start code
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
};

const char* HeaderRefusalName(HeaderRefusal refusal);

class Mpeg4HeaderCheck {
 public:
  // Reads every video-object-layer and VOP header of the frame, in order; the first
  // refusal, or kNone. The layer headers of a frame let through are remembered for the
  // frames after it; a refused frame changes nothing.
  [[nodiscard]] HeaderRefusal Check(std::span<const uint8_t> frame);

  // What a layer header says that its VOP headers are read with.
  struct Layer {
    uint32_t timeResolution = 0;
    int timeBits = 0;
    int quantBits = 5;
    bool interlaced = false;
    bool reducedResolution = false;
  };

 private:
  std::optional<Layer> layer_;
};

}  // namespace codec
