#include "control/codec_check.h"

#include "codec/library.h"

namespace control {

CodecCheck CheckCodecLibrary() {
  codec::CodecInitRecord record{};
  if (codec::InitCodecLibrary(record) != 0) return CodecCheck::kInitFailed;
  const int32_t expected = codec::ExpectedCodecVersion();
  if (record.api_version < expected) return CodecCheck::kOlderApi;
  if (record.api_version > expected) return CodecCheck::kNewerApi;
  return CodecCheck::kReady;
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
