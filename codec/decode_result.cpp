/*
 * Maps decode outcomes to string literals, which callers must not free.
 */
#include "codec/decode_result.h"

namespace codec {

const char* DecodeOutcomeName(DecodeOutcome outcome) {
  switch (outcome) {
    case DecodeOutcome::kDecoded:
      return "decoded";
    case DecodeOutcome::kOtherSize:
      return "of another size";
    case DecodeOutcome::kUndecodable:
      return "undecodable";
  }
  // Only a value outside the enumerators gets here, so null is never returned.
  return "?";
}

}  // namespace codec
