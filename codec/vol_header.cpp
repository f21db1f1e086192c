/*
 * Finds video-object-layer headers in a frame and reads the picture size from their bits.
 * ScanVolHeaders searches for start codes and passes the frame from each one onward to
 * ParseVolHeader, which walks the fields in stream order through a BitReader. Since one field's
 * presence or width depends on earlier ones, even unused fields have to be read to keep the
 * position right.
 */
#include "codec/vol_header.h"

#include <cstddef>
#include <cstring>

namespace codec {
namespace {

// MSB-first bit reader over a byte span; reading past the end marks it exhausted.
class BitReader {
 public:
  explicit BitReader(std::span<const uint8_t> bytes) : bytes_(bytes) {}

  // Takes the highest bit first: Read(3) on 0xA0 gives 5. A read that runs out returns 0, not the
  // bits gathered so far, and exhausted_ stays set, so the caller can test for truncation later.
  uint32_t Read(int bits) {
    uint32_t value = 0;
    for (int i = 0; i < bits; ++i) {
      if (pos_ >= bytes_.size() * 8) {
        exhausted_ = true;
        return 0;
      }
      const uint8_t byte = bytes_[pos_ / 8];
      value = (value << 1) | ((byte >> (7 - pos_ % 8)) & 1u);
      ++pos_;
    }
    return value;
  }
  bool Marker() { return Read(1) == 1; }
  bool exhausted() const { return exhausted_; }

 private:
  std::span<const uint8_t> bytes_;
  size_t pos_ = 0;
  bool exhausted_ = false;
};

constexpr uint32_t kExtendedPar = 0xF;
constexpr uint32_t kShapeRectangular = 0;
constexpr uint32_t kShapeGrayscale = 3;

// Demands a fourth byte too, so callers can read the code at i + 3 after a match.
bool IsStartCodePrefix(std::span<const uint8_t> b, size_t i) {
  return i + 3 < b.size() && b[i] == 0 && b[i + 1] == 0 && b[i + 2] == 1;
}

bool IsVolCode(uint8_t code) {
  return (code & 0xF0) == 0x20;
}

}  // namespace

// Layout after the 32-bit start code (ISO/IEC 14496-2 video_object_layer):
//   random_accessible_vol:1 video_object_type_indication:8 is_object_layer_identifier:1
//   [verid:4 priority:3] aspect_ratio_info:4 [par_width:8 par_height:8]
//   vol_control_parameters:1 [chroma_format:2 low_delay:1 vbv_parameters:1 [79 bits]]
//   shape:2 [shape_extension:4] marker time_increment_resolution:16 marker
//   fixed_vop_rate:1 [fixed_vop_time_increment:n] marker width:13 marker height:13 marker
std::optional<VolInfo> ParseVolHeader(std::span<const uint8_t> header) {
  if (header.size() < 4 || !IsStartCodePrefix(header, 0) || !IsVolCode(header[3])) {
    return std::nullopt;
  }
  BitReader r(header.subspan(4));
  r.Read(1);  // random_accessible_vol
  r.Read(8);  // video_object_type_indication
  // Stays 1 when the header has no identifier; the shape extension below depends on it.
  uint32_t verid = 1;
  if (r.Read(1)) {
    verid = r.Read(4);
    r.Read(3);  // priority
  }
  if (r.Read(4) == kExtendedPar) r.Read(16);
  if (r.Read(1)) {  // vol_control_parameters
    r.Read(2);      // chroma_format
    r.Read(1);      // low_delay
    // The 79 bits are skipped in three reads because the result holds only 32.
    if (r.Read(1)) {
      // bit rate 15+1+15+1, buffer size 15+1+3, occupancy 11+1+15+1
      r.Read(32);
      r.Read(19);
      r.Read(28);
    }
  }
  const uint32_t shape = r.Read(2);
  if (shape == kShapeGrayscale && verid != 1) r.Read(4);
  if (!r.Marker()) return std::nullopt;
  const uint32_t resolution = r.Read(16);
  if (!r.Marker() || resolution == 0) return std::nullopt;
  if (r.Read(1)) {  // fixed_vop_rate
    // Finds the smallest width, at least 1, whose range covers the resolution: 25 takes 5 bits,
    // 30000 takes 15. A 16-bit resolution ends the loop at 16 or sooner.
    int bits = 1;
    while ((1u << bits) < resolution) ++bits;
    r.Read(bits);
  }
  if (shape != kShapeRectangular) return std::nullopt;
  if (!r.Marker()) return std::nullopt;
  const uint32_t width = r.Read(13);
  if (!r.Marker()) return std::nullopt;
  const uint32_t height = r.Read(13);
  if (!r.Marker() || r.exhausted()) return std::nullopt;
  return VolInfo{static_cast<int32_t>(width), static_cast<int32_t>(height), resolution};
}

VolScan ScanVolHeaders(std::span<const uint8_t> frame) {
  VolScan scan;
  bool agree = true;
  for (size_t i = 0; i + 3 < frame.size(); ++i) {
    // Jump to the next 01 byte that could end a 00 00 01 prefix.
    const void* one = std::memchr(frame.data() + i + 2, 1, frame.size() - i - 3);
    if (!one) break;
    // Moves i back to where the prefix would begin; if it is no VOL start code, the search resumes
    // one byte later.
    i = static_cast<size_t>(static_cast<const uint8_t*>(one) - frame.data()) - 2;
    if (!IsStartCodePrefix(frame, i) || !IsVolCode(frame[i + 3])) continue;
    ++scan.count;
    const std::optional<VolInfo> info = ParseVolHeader(frame.subspan(i));
    if (!info) {
      // One unreadable header withholds the size even when others parsed, but it still counts.
      scan.all_parsed = false;
      agree = false;
    } else if (!scan.info) {
      // Later headers are compared by width and height only, so the time resolution reported is
      // the first one's.
      scan.info = info;
    } else if (scan.info->width != info->width || scan.info->height != info->height) {
      agree = false;
    }
    // Together with the loop's own step this skips the four start-code bytes.
    i += 3;
  }
  if (!agree) scan.info.reset();
  return scan;
}

bool StartsWithStreamHeaders(std::span<const uint8_t> frame) {
  if (!IsStartCodePrefix(frame, 0)) return false;
  const uint8_t code = frame[3];
  // Codes up to 0x1F are video-object start codes, which come before a VOL header. A frame that
  // opens with a picture's own code, 0xB6, gives false.
  return code == 0xB0 || code == 0xB5 || code <= 0x1F || IsVolCode(code);
}

}  // namespace codec
