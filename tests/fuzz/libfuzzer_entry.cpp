// libFuzzer's entry point (clang builds only).
#include <cstddef>
#include <cstdint>

#include "tests/fuzz/datagram_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  (void)net::fuzz::RunDatagramFuzzInput(data, size);
  return 0;
}
