// A byte buffer whose end touches an inaccessible page, so that a read or write past the end
// faults at once, even from inside xvidcore, which AddressSanitizer does not instrument.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace codec::testing {

class GuardedBuffer {
 public:
  explicit GuardedBuffer(size_t size = 0, uint8_t fill = 0);
  ~GuardedBuffer();
  GuardedBuffer(const GuardedBuffer&) = delete;
  GuardedBuffer& operator=(const GuardedBuffer&) = delete;
  GuardedBuffer(GuardedBuffer&& other) noexcept;
  GuardedBuffer& operator=(GuardedBuffer&& other) noexcept;

  uint8_t* data() { return data_; }
  const uint8_t* data() const { return data_; }
  size_t size() const { return size_; }
  uint8_t* begin() { return data_; }
  uint8_t* end() { return data_ + size_; }
  const uint8_t* begin() const { return data_; }
  const uint8_t* end() const { return data_ + size_; }
  uint8_t& operator[](size_t i) { return data_[i]; }
  operator std::span<uint8_t>() { return {data_, size_}; }
  operator std::span<const uint8_t>() const { return {data_, size_}; }

 private:
  void Release();

  void* mapping_ = nullptr;
  size_t mapping_bytes_ = 0;
  uint8_t* data_ = nullptr;
  size_t size_ = 0;
};

}  // namespace codec::testing
