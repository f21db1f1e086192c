#include "tests/fuzz/state_features.h"

#include <bit>

#include "tests/fuzz/fuzz_input.h"

namespace net::fuzz {

namespace {

constexpr size_t kValidationKinds = 7;               // DropReason, kNone unused
constexpr size_t kKinds = kValidationKinds + 3 + 3;  // + assembly drops + outcomes
constexpr size_t kBands = 25;
constexpr size_t kBuffers = kBufferSizes.size();
constexpr size_t kStepCounters = kKinds * kBuffers * kBands;
constexpr size_t kPairCounters = kKinds * kKinds * kBuffers;

#if defined(__clang__) && defined(__linux__)
__attribute__((section("__libfuzzer_extra_counters")))
#endif
uint8_t g_counters[kStepCounters + kPairCounters];

size_t Kind(const Verdict& v) {
  if (v.validation != DropReason::kNone) return static_cast<size_t>(v.validation);
  if (v.outcome == Outcome::kDropped) return kValidationKinds + static_cast<size_t>(v.drop) - 1;
  return kValidationKinds + 3 + static_cast<size_t>(v.outcome) - 1;
}

// Powers of two up to 2^18, then finer bands towards the ceiling and past the buffer.
size_t Band(uint32_t count) {
  if (count < (1u << 18)) return static_cast<size_t>(std::bit_width(count));
  if (count < 297952 - 4096) return 19;
  if (count < 297952 - 800) return 20;
  if (count < 297952) return 21;
  if (count <= 298400) return 22;
  if (count <= 300000) return 23;
  return 24;
}

// Set, not counted: libFuzzer would take every new hit count for a new feature and fill the
// corpus with inputs that only repeat a step more often.
void Bump(size_t index) {
  g_counters[index] = 1;
}

}  // namespace

void StateFeatures::Note(const Verdict& verdict, uint32_t countBefore) {
  const size_t kind = Kind(verdict);
  Bump((kind * kBuffers + buffer_) * kBands + Band(countBefore));
  Bump(kStepCounters + (previous_ * kKinds + kind) * kBuffers + buffer_);
  previous_ = kind;
}

}  // namespace net::fuzz
