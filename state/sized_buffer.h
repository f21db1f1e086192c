// A heap buffer that carries its size, so that whoever is handed it knows its extent without
// a constant of its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <span>
#include <utility>

namespace state {

class SizedBuffer {
 public:
  SizedBuffer() = default;
  SizedBuffer(const SizedBuffer&) = delete;
  SizedBuffer& operator=(const SizedBuffer&) = delete;
  ~SizedBuffer() { reset(); }

  // n value-initialised bytes in place of the old ones: no byte of earlier heap contents is
  // ever read from it. False, and empty, when they cannot be had.
  bool Allocate(size_t n) {
    reset();
    data_ = new (std::nothrow) uint8_t[n]();
    size_ = data_ != nullptr ? n : 0;
    owned_ = data_ != nullptr;
    return data_ != nullptr;
  }
  // Memory that another owner keeps and frees (a test's guarded pages, say).
  void Borrow(std::span<uint8_t> memory) {
    reset();
    data_ = memory.data();
    size_ = memory.size();
  }
  void reset() {
    if (owned_) delete[] data_;
    data_ = nullptr;
    size_ = 0;
    owned_ = false;
  }

  uint8_t* get() const { return data_; }
  size_t size() const { return size_; }
  std::span<uint8_t> span() const { return {data_, size_}; }
  uint8_t& operator[](size_t i) const { return data_[i]; }
  explicit operator bool() const { return data_ != nullptr; }
  friend bool operator==(const SizedBuffer& b, std::nullptr_t) { return b.data_ == nullptr; }

 private:
  uint8_t* data_ = nullptr;
  size_t size_ = 0;
  bool owned_ = false;
};

}  // namespace state
