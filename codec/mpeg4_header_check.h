// Refusing, before the library sees a frame, the MPEG-4 stream headers that the library
// takes on trust: values the visual syntax forbids (a VOP fcode of 0, a quantiser of 0, a
// time-increment resolution of 0, reserved codes) and features no sender of this system
// nor ffmpeg's MPEG-4 encoder uses, whose decoding in the library misbehaves on hostile
// input (sprites and global motion, non-rectangular shape, scalability, NEWPRED,
// complexity estimation, B- and S-VOPs). The library uses these fields as shifts, divisors
// and table indexes without a check, so a frame from the network must not reach it with
// them. A layer header of another picture size is refused too: the library reports such a
// stream as nothing at all and then decodes its pictures as garbage of its own size.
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

#include "codec/header_refusal.h"
#include "codec/vol_header.h"

namespace codec {

class Mpeg4HeaderCheck {
 public:
  // A check for a decoder of this picture size.
  Mpeg4HeaderCheck(int32_t width, int32_t height) : width_(width), height_(height) {}

  // Reads every visual-object, video-object-layer and VOP header of the frame, in order,
  // in one pass over its start codes; the first refusal, or kNone. The layer header of a
  // frame let through is remembered for the frames after it; a refused frame changes
  // nothing.
  [[nodiscard]] HeaderRefusal Check(std::span<const uint8_t> frame);

  // The layer header the next VOP is read with; nullopt before any was let through.
  const std::optional<VolHeader>& layer() const { return layer_; }

 private:
  int32_t width_;
  int32_t height_;
  std::optional<VolHeader> layer_;
};

}  // namespace codec
