#include "tests/fuzz/guarded_buffer.h"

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

GuardedBuffer::GuardedBuffer(std::span<uint8_t> storage, size_t capacity)
    : storage_(storage), capacity_(std::min(capacity, storage.size())), in_use_(storage.size()) {}

std::span<uint8_t> GuardedBuffer::Use(size_t size) {
  size = std::min(size, capacity_);
  // The sanitizer tracks 8-byte granules by how many leading bytes are addressable, so a
  // fence that starts mid-granule is exact: the part in use always begins the storage.
  if (size > in_use_) Unpoison(storage_.data() + in_use_, size - in_use_);
  if (size < in_use_) Poison(storage_.data() + size, in_use_ - size);
  in_use_ = size;
  return InUse();
}

// The sanitizer can mark the tail of a granule but not its head, so a fence may begin
// anywhere, while one that ends inside the part in use stops at the last whole granule.
std::span<uint8_t> GuardedBuffer::Window(size_t offset, size_t size) const {
  if (offset >= in_use_) return {};
  size_t end = offset + std::min(size, in_use_ - offset);
  if (end < in_use_) end = end / kGranule * kGranule;
  if (end <= offset) return {};
  return storage_.subspan(offset, end - offset);
}

void GuardedBuffer::Fence(size_t offset, size_t size) {
  const auto window = Window(offset, size);
  Poison(window.data(), window.size());
}

void GuardedBuffer::Unfence(size_t offset, size_t size) {
  const auto window = Window(offset, size);
  Unpoison(window.data(), window.size());
}

}  // namespace net::fuzz
