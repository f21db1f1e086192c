/*
 * Initialises the codec library, sorts the interface version it reports into a check result, and
 * gives the message text for each result. The version is compared only after initialisation has
 * answered 0; any other answer ends the check before that.
 */
#include "control/codec_check.h"

#include "codec/library.h"

namespace control {

CodecCheck CheckCodecLibrary() {
  codec::CodecInitRecord record{};
  if (codec::InitCodecLibrary(record) != 0) return CodecCheck::kInitFailed;
  switch (codec::MatchCodecVersion(record.api_version)) {
    case codec::CodecVersionMatch::kSameInterface:
      return CodecCheck::kReady;
    case codec::CodecVersionMatch::kOlder:
      return CodecCheck::kOlderApi;
    case codec::CodecVersionMatch::kNewer:
      return CodecCheck::kNewerApi;
  }
  // Reached only by a match value outside the three cases, which then counts as a failed check and
  // not as ready.
  return CodecCheck::kNewerApi;
}

const char* CodecCheckMessage(CodecCheck result) {
  switch (result) {
    case CodecCheck::kReady:
      return nullptr;
    case CodecCheck::kInitFailed:
      return "xvid_init() failed";
    case CodecCheck::kOlderApi:
      return "xvid implements an older api version; reinstall";
    case CodecCheck::kNewerApi:
      return "xvid implements a newer api version; reinstall";
  }
  return nullptr;
}

}  // namespace control
