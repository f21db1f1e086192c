// The codec library check that every construction makes: initialise the library with
// processor detection and compare its interface version with the one we build against
// (its major.minor series: any 1.3.x release passes).
#pragma once

#include <cstdint>

namespace control {

enum class CodecCheck {
  kReady,
  kInitFailed,  // the library's initialisation did not answer 0
  kOlderApi,    // it implements an older interface version (below 1.3)
  kNewerApi,    // it implements a newer one (1.4 and above)
};

// Runs the check through the installed codec library (codec/library.h).
CodecCheck CheckCodecLibrary();

// The text of the box shown for a failed check (caption "Error"), null for kReady.
const char* CodecCheckMessage(CodecCheck result);

}  // namespace control
