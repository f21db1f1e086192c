// The codec library check that every construction makes: initialise the library with
// processor detection and compare its interface version with the one we build against.
#pragma once

#include <cstdint>

namespace control {

enum class CodecCheck {
  kReady,
  kInitFailed,  // the library's initialisation did not answer 0
  kOlderApi,    // it implements an older interface version
  kNewerApi,    // it implements a newer one
};

// Runs the check through the installed codec library (codec/library.h).
CodecCheck CheckCodecLibrary();

// The text of the box shown for a failed check (caption "Error"), null for kReady.
const char* CodecCheckMessage(CodecCheck result);

}  // namespace control
