// The guard page behind test buffers really faults, so the tests that rely on it can fail.
#include "codec/testing/guarded_buffer.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace codec::testing {
namespace {

// Checks that a GuardedBuffer is usable up to its last byte and that touching memory beyond it
// kills the process, which the death tests observe in a child process.
TEST(GuardedBuffer, HoldsItsBytesUpToTheEnd) {
  // 4095 and 4096 lie on either side of a multiple of 4096, so the end must be exact for both.
  for (size_t size : {size_t{1}, size_t{4095}, size_t{4096}, size_t{300000}}) {
    GuardedBuffer b(size, 0x11);
    ASSERT_EQ(b.size(), size);
    EXPECT_TRUE(std::all_of(b.begin(), b.end(), [](uint8_t v) { return v == 0x11; }));
    b[size - 1] = 0x22;
    EXPECT_EQ(b.data()[size - 1], 0x22);
  }
}

TEST(GuardedBufferDeathTest, AWritePastTheEndFaults) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        GuardedBuffer b(1000);
        volatile uint8_t* p = b.data();
        p[1000] = 1;
      },
      "");
}

TEST(GuardedBufferDeathTest, AReadPastTheEndFaults) {
  // The "threadsafe" style runs the test binary afresh for the child.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        GuardedBuffer b(4096);
        volatile const uint8_t* p = b.data();
        static volatile uint8_t sink = p[4096 + 7];
        (void)sink;
      },
      "");
}

}  // namespace
}  // namespace codec::testing
