#include "tests/support/seed_peer.h"

#include <algorithm>

namespace velmora::test {

SeedReceiver::SeedReceiver() : buf_(300000, 0) {}

void SeedReceiver::Take(std::span<const uint8_t> d) {
  const size_t n = d.size();
  // Validation: dropped with no change to any state.
  const bool bad = n > 300000 || n < 2 || (d[0] >> 6) != 2 || (d[0] & 0x20) || (d[0] & 0x10) ||
                   ((d[1] & 0x7F) != 31 && (d[1] & 0x7F) != 33 && (d[1] & 0x7F) != 34) || n <= 12 ||
                   12u + 4u * (d[0] & 0x0F) > n;
  if (bad) {
    ++dropped_;
    return;
  }
  const size_t start = 12 + 4 * (d[0] & 0x0F);
  const bool m = (d[1] & 0x80) != 0;
  const int32_t s = (d[2] << 8) | d[3];
  const uint32_t w =
      (uint32_t{d[8]} << 24) | (uint32_t{d[9]} << 16) | (uint32_t{d[10]} << 8) | uint32_t{d[11]};
  const size_t length = n - start;
  // Assembly, steps 1 to 9.
  if (bytes_ >= 297952) {
    bytes_ = 0;
    return;
  }
  if (lastSeq_ == 0 && !m) return;
  const bool gap = static_cast<int64_t>(s) != static_cast<int64_t>(lastSeq_) + 1;
  if (s != assemblingSeq_) {
    std::fill(buf_.begin(), buf_.end(), 0);
    bytes_ = 0;
    assemblingSeq_ = s;
  }
  if (bytes_ + length > buf_.size()) return;  // never past the buffer
  std::copy(d.begin() + static_cast<std::ptrdiff_t>(start), d.end(),
            buf_.begin() + static_cast<std::ptrdiff_t>(bytes_));
  bytes_ += static_cast<uint32_t>(length);
  if (bytes_ != w) return;
  lastSeq_ = s;
  if (gap && !m) {
    lastSeq_ = 0;
    return;
  }
  frames_.emplace_back(buf_.begin(), buf_.begin() + bytes_);
}

std::vector<SeedBytes> SeedDatagrams(std::span<const uint8_t> frame, uint16_t sequence,
                                     uint32_t timestamp, bool key, const std::string& name) {
  SeedBytes header = {static_cast<uint8_t>(name.empty() ? 0x80 : 0x84),
                      static_cast<uint8_t>(key ? 0xA1 : 0x21),
                      static_cast<uint8_t>(sequence >> 8),
                      static_cast<uint8_t>(sequence),
                      static_cast<uint8_t>(timestamp >> 24),
                      static_cast<uint8_t>(timestamp >> 16),
                      static_cast<uint8_t>(timestamp >> 8),
                      static_cast<uint8_t>(timestamp),
                      static_cast<uint8_t>(frame.size() >> 24),
                      static_cast<uint8_t>(frame.size() >> 16),
                      static_cast<uint8_t>(frame.size() >> 8),
                      static_cast<uint8_t>(frame.size())};
  if (!name.empty()) {
    SeedBytes block(16, 0);
    std::copy_n(name.begin(), std::min<size_t>(name.size(), 16), block.begin());
    header.insert(header.end(), block.begin(), block.end());
  }
  std::vector<SeedBytes> out;
  for (size_t at = 0; at < frame.size(); at += 800) {
    SeedBytes d = header;
    d.insert(d.end(), frame.begin() + static_cast<std::ptrdiff_t>(at),
             frame.begin() + static_cast<std::ptrdiff_t>(std::min(frame.size(), at + 800)));
    out.push_back(std::move(d));
  }
  return out;
}

}  // namespace velmora::test
