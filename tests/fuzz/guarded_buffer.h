// A buffer of static storage of which only a prefix is in use, for a fuzz target that must
// not allocate per input. Under AddressSanitizer the unused rest is poisoned, so a read or
// write past the prefix is reported as if the prefix were an exactly sized heap block; a
// window inside the prefix can also be fenced off for a while. Without the sanitizer the
// fencing does nothing and the buffer is a plain array.
//
// The storage is handed in (an array of static storage duration) and must outlive the
// buffer. Not thread-safe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace net::fuzz {

class GuardedBuffer {
 public:
  // storage starts on an 8-byte boundary and holds capacity bytes followed by a guard that
  // stays fenced, so that an overrun is caught even where the compiler's own red zones
  // behind a global are only a few dozen bytes long (GCC).
  GuardedBuffer(std::span<uint8_t> storage, size_t capacity);

  // Makes the first size bytes (at most capacity) the part in use and returns them; the
  // rest is fenced. Costs in proportion to the change from the last call.
  std::span<uint8_t> Use(size_t size);

  std::span<uint8_t> InUse() const { return storage_.first(in_use_); }

  // Fences bytes [offset, offset + size) of the part in use until Unfence with the same
  // arguments; a fence that ends inside the part in use stops at an 8-byte boundary.
  void Fence(size_t offset, size_t size);
  void Unfence(size_t offset, size_t size);

 private:
  static constexpr size_t kGranule = 8;
  std::span<uint8_t> Window(size_t offset, size_t size) const;

  std::span<uint8_t> storage_;
  size_t capacity_;
  size_t in_use_;
};

// Whether fencing is live in this build.
bool FencingActive();

}  // namespace net::fuzz
