// libFuzzer's entry point of the receive target (clang builds only).
#include <cstddef>
#include <cstdint>

#include "tests/fuzz/receive_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  (void)net::fuzz::RunReceiveFuzzInput(data, size);
  return 0;
}
