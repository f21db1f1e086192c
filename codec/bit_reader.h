// Bits of an MPEG-4 header, most significant first, over a byte span. A read past the end
// yields 0 bits and marks the reader exhausted, so a parser reads a whole header and then
// tells a header cut short from one with a wrong value.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace codec {

class BitReader {
 public:
  explicit BitReader(std::span<const uint8_t> bytes) : bytes_(bytes) {}

  // The next `count` bits (at most 32) as a number.
  uint32_t Read(int count) {
    uint32_t value = 0;
    for (int i = 0; i < count; ++i) {
      if (pos_ >= bytes_.size() * 8) {
        exhausted_ = true;
        return 0;
      }
      value = (value << 1) | ((bytes_[pos_ / 8] >> (7 - pos_ % 8)) & 1u);
      ++pos_;
    }
    return value;
  }
  bool Flag() { return Read(1) != 0; }
  bool exhausted() const { return exhausted_; }

 private:
  std::span<const uint8_t> bytes_;
  size_t pos_ = 0;  // in bits
  bool exhausted_ = false;
};

}  // namespace codec
