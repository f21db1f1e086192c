#include "net/fuzz/guarded_buffer.h"

#include <algorithm>

#if defined(__SANITIZE_ADDRESS__)
#define VELMORA_FUZZ_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VELMORA_FUZZ_ASAN 1
#endif
#endif

#ifdef VELMORA_FUZZ_ASAN
#include <sanitizer/asan_interface.h>
#endif

namespace net::fuzz {

namespace {

void Poison(const uint8_t* at, size_t size) {
#ifdef VELMORA_FUZZ_ASAN
  if (size > 0) __asan_poison_memory_region(at, size);
#else
  (void)at;
  (void)size;
#endif
}

void Unpoison(const uint8_t* at, size_t size) {
#ifdef VELMORA_FUZZ_ASAN
  if (size > 0) __asan_unpoison_memory_region(at, size);
#else
  (void)at;
  (void)size;
#endif
}

}  // namespace

bool FencingActive() {
#ifdef VELMORA_FUZZ_ASAN
  return true;
#else
  return false;
#endif
}

GuardedBuffer::GuardedBuffer(std::span<uint8_t> storage)
    : storage_(storage), in_use_(storage.size()) {}

std::span<uint8_t> GuardedBuffer::Use(size_t size) {
  size = std::min(size, storage_.size());
  // The sanitizer tracks 8-byte granules by how many leading bytes are addressable, so a
  // fence that starts mid-granule is exact: the part in use always begins the storage.
  if (size > in_use_) Unpoison(storage_.data() + in_use_, size - in_use_);
  if (size < in_use_) Poison(storage_.data() + size, in_use_ - size);
  in_use_ = size;
  return InUse();
}

// A fence covers whole granules only: one that ended mid-granule could not be lifted
// without also fencing the granule's tail.
std::span<uint8_t> GuardedBuffer::Granules(size_t offset, size_t size) const {
  const size_t begin = (offset + kGranule - 1) / kGranule * kGranule;
  const size_t end = std::min(offset + std::min(size, in_use_), in_use_) / kGranule * kGranule;
  if (begin >= end) return {};
  return storage_.subspan(begin, end - begin);
}

void GuardedBuffer::Fence(size_t offset, size_t size) {
  const auto window = Granules(offset, size);
  Poison(window.data(), window.size());
}

void GuardedBuffer::Unfence(size_t offset, size_t size) {
  const auto window = Granules(offset, size);
  Unpoison(window.data(), window.size());
}

}  // namespace net::fuzz
