/*
 * Turns the reason a frame's stream headers were refused into fixed text through a single switch,
 * keeping no state, so it can be called from any thread.
 */
#include "codec/header_refusal.h"

namespace codec {

// The result points to a string literal, so it is never null, stays valid for the whole run and
// must not be freed or written to.
const char* HeaderRefusalName(HeaderRefusal refusal) {
  // There is no default label, so a compiler that checks switches over enums can warn when a new
  // enumerator has no case here.
  switch (refusal) {
    case HeaderRefusal::kNone:
      return "none";
    case HeaderRefusal::kNoStartCode:
      return "no start code";
    case HeaderRefusal::kPictures:
      return "pictures";
    case HeaderRefusal::kTruncated:
      return "truncated";
    case HeaderRefusal::kMarker:
      return "marker";
    case HeaderRefusal::kNoLayer:
      return "no layer";
    case HeaderRefusal::kObjectType:
      return "object type";
    case HeaderRefusal::kVersion:
      return "version";
    case HeaderRefusal::kAspectRatio:
      return "aspect ratio";
    case HeaderRefusal::kChromaFormat:
      return "chroma format";
    case HeaderRefusal::kShape:
      return "shape";
    case HeaderRefusal::kTimeResolution:
      return "time resolution";
    case HeaderRefusal::kSprite:
      return "sprite";
    case HeaderRefusal::kQuantPrecision:
      return "quant precision";
    case HeaderRefusal::kBitsPerPixel:
      return "bits per pixel";
    case HeaderRefusal::kQuantMatrix:
      return "quant matrix";
    case HeaderRefusal::kComplexity:
      return "complexity";
    case HeaderRefusal::kNewpred:
      return "newpred";
    case HeaderRefusal::kScalability:
      return "scalability";
    case HeaderRefusal::kCodingType:
      return "coding type";
    case HeaderRefusal::kTimeBase:
      return "time base";
    case HeaderRefusal::kTimeIncrement:
      return "time increment";
    case HeaderRefusal::kQuantiser:
      return "quantiser";
    case HeaderRefusal::kFcode:
      return "fcode";
    case HeaderRefusal::kPictureSize:
      return "picture size";
  }
  // Reached only by a value that is no enumerator, such as 25 to 255 cast to the uint8_t-based
  // enum, whose last enumerator is 24.
  return "?";
}

}  // namespace codec
