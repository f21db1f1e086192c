/*
 * Maps enough whole pages for the bytes plus one inaccessible page, and places the bytes so that
 * the last one lies directly before it. A non-null mapping_ marks ownership: moves hand it over
 * and leave null behind, and Release unmaps it.
 */
#include "codec/testing/guarded_buffer.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <utility>

namespace codec::testing {

GuardedBuffer::GuardedBuffer(size_t size, uint8_t fill) : size_(size) {
  const auto page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  // With 4096-byte pages, size 5000 gives a body of 8192, and data_ starts at offset 3192. Size 0
  // maps the guard page alone.
  const size_t body = (size + page - 1) / page * page;
  mapping_bytes_ = body + page;
  mapping_ =
      mmap(nullptr, mapping_bytes_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapping_ == MAP_FAILED) std::abort();
  auto* base = static_cast<uint8_t*>(mapping_);
  if (mprotect(base + body, page, PROT_NONE) != 0) std::abort();
  data_ = base + body - size;
  std::memset(data_, fill, size);
}

GuardedBuffer::~GuardedBuffer() {
  Release();
}

GuardedBuffer::GuardedBuffer(GuardedBuffer&& other) noexcept
    : mapping_(std::exchange(other.mapping_, nullptr)),
      mapping_bytes_(std::exchange(other.mapping_bytes_, 0)),
      data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)) {}

GuardedBuffer& GuardedBuffer::operator=(GuardedBuffer&& other) noexcept {
  if (this != &other) {
    // The old pages are unmapped before their address is overwritten; on self-assignment this
    // would destroy the buffer being kept.
    Release();
    mapping_ = std::exchange(other.mapping_, nullptr);
    mapping_bytes_ = std::exchange(other.mapping_bytes_, 0);
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
  }
  return *this;
}

void GuardedBuffer::Release() {
  if (mapping_) munmap(mapping_, mapping_bytes_);
  mapping_ = nullptr;
}

}  // namespace codec::testing
