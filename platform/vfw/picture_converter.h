// Turns a source picture of any size and of the common camera and file layouts into a
// frame of the capture format: cut to the frame's aspect, scaled, converted to 24-bit BGR or
// RGB555, rows bottom-up (libyuv). The cut is a centred crop, as camera apps do: the whole
// frame holds picture, never bars, and a 4:3 camera loses a strip at each side in CIF's
// 11:9.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "platform/vfw/capture_driver.h"
#include "platform/vfw/picture_converter_scaler.h"

namespace platform::capture {

enum class PixelLayout {
  kI420,   // planar 4:2:0, planes Y, U, V
  kYV12,   // planar 4:2:0, planes Y, V, U
  kNV12,   // Y plane and one interleaved U/V plane
  kNV21,   // Y plane and one interleaved V/U plane
  kI422,   // planar 4:2:2
  kI444,   // planar 4:4:4
  kYUY2,   // packed 4:2:2, Y0 U Y1 V
  kUYVY,   // packed 4:2:2, U Y0 V Y1
  kBGR24,  // bytes B, G, R
  kBGRA,   // bytes B, G, R, A (or x)
  kRGBA,   // bytes R, G, B, A (or x)
};

// How luma and chroma map to RGB; RGB layouts ignore it.
enum class YuvMatrix { kBt601, kBt601Full, kBt709, kBt709Full, kBt2020, kBt2020Full };

// A picture as its source holds it: rows top-down, each plane with its own row stride in
// bytes. The pointers stay the caller's; they must hold the rows the layout implies.
struct PictureView {
  PixelLayout layout = PixelLayout::kI420;
  int width = 0;
  int height = 0;
  std::array<const uint8_t*, 3> planes{};
  std::array<int, 3> strides{};
  YuvMatrix matrix = YuvMatrix::kBt601;
};

// The part of a width x height source that fills a target of the given size: centred,
// the target's aspect, on even coordinates where the source allows it.
struct CropRect {
  int x = 0, y = 0, width = 0, height = 0;
  bool operator==(const CropRect&) const = default;
};
CropRect CenteredCrop(int width, int height, int targetWidth, int targetHeight);

// Target frames that a converter makes: 24 or 16 bits, each side 1 to kMaxSide.
inline constexpr int kMaxConvertedSide = 4096;
bool IsConvertibleFormat(const FrameFormat& format);

// One converter per driver, used by one thread at a time; it keeps its scratch planes and
// scaling tables from one picture to the next.
//
// Scaling is bilinear where the two taps suffice (PlaneScaler: enlarging, or reducing by up
// to 7/4 on each axis), else libyuv's box filter. A packed 4:2:2 source (a camera's YUY2)
// is scaled a pair of rows at a time straight from its own rows and each pair written to
// the frame at once, so no scaled picture passes through memory; the other layouts are cut
// to I420 first (or read in place when they are I420 already).
class PictureConverter {
 public:
  // Writes picture into frame (exactly format.FrameBytes() long). False when the format is
  // not convertible, the picture is empty or a span is too short.
  bool Convert(const PictureView& picture, const FrameFormat& format, std::span<uint8_t> frame);

 private:
  // Scales a pair of rows at a time and writes them to the frame at once.
  bool ScalePacked(const PictureView& picture, const CropRect& crop, const FrameFormat& format,
                   std::span<uint8_t> frame);

  std::vector<uint8_t> cropped_;  // the crop as I420, when the source is not I420 already
  std::vector<uint8_t> scaled_;   // the crop scaled to the frame's size, I420
  PlaneScaler luma_;              // crop to frame, and the same for the chroma planes
  PlaneScaler chroma_;
  std::vector<uint8_t> packedRows_;  // two blended rows of a packed source
  std::vector<uint8_t> splitRows_;   // the same as I420: two luma lines, one of each chroma
  std::vector<uint8_t> scaledRows_;  // those lines scaled to the frame's width
  std::vector<uint8_t> frameRows_;   // two 32-bit rows on the way to RGB555
};

// An I420 picture of the frame's size to the frame's depth, bottom-up.
bool I420ToFrame(const PictureView& picture, const FrameFormat& format, std::span<uint8_t> frame);

// Picture rows first .. first + n - 1 (n 1 or 2, first even) of an I420 picture of the
// frame's width to the frame's depth: luma lines yStride apart and the one chroma line they
// share. scratch holds two 32-bit rows for RGB555.
bool RowsToFrame(const uint8_t* y, int yStride, const uint8_t* u, const uint8_t* v,
                 YuvMatrix matrix, const FrameFormat& format, int first, int n,
                 std::span<uint8_t> frame, std::vector<uint8_t>& scratch);

}  // namespace platform::capture
