// What became of a frame handed to the decoder, so that a receiver counts each frame it does
// not draw under a reason a user can read.
#pragma once

#include <cstdint>

#include "codec/header_refusal.h"
#include "state/codec_records.h"

namespace codec {

enum class DecodeOutcome : uint8_t {
  kDecoded,      // a picture came out
  kOtherSize,    // its video-object-layer header gives another picture size than the decoder's
  kUndecodable,  // anything else: refused or damaged bytes, a bad argument, a library failure
};

// "decoded", "of another size", "undecodable".
const char* DecodeOutcomeName(DecodeOutcome outcome);

struct [[nodiscard]] DecodeResult {
  DecodeOutcome outcome = DecodeOutcome::kUndecodable;
  CodecResult code = kCodecFailure;              // 0 when decoded, 2 for a bad argument, else -1
  HeaderRefusal refusal = HeaderRefusal::kNone;  // the header check's refusal, if it refused
  int32_t consumed = 0;  // bytes the library says it read (not to be trusted); 0 if not called

  // True only when a picture was decoded.
  explicit operator bool() const { return outcome == DecodeOutcome::kDecoded; }
};

}  // namespace codec
