/*
 * Cuts, scales and converts a source picture into a bottom-up 24-bit or RGB555 frame. Convert
 * picks the crop and then one of three routes: packed 4:2:2 that suits bilinear scaling goes
 * through ScalePacked a pair of rows at a time; other pictures become an I420 view, which is
 * written out directly when the sizes agree, or else scaled as a whole first. The RGB step takes
 * the matrix carried in the view, so a view's matrix must match its samples. Scratch buffers and
 * scaling tables persist between calls, which is why a converter must not be used by two threads
 * at once.
 */
#include "platform/vfw/picture_converter.h"

#include <algorithm>

#include <libyuv/convert.h>
#include <libyuv/convert_argb.h>
#include <libyuv/convert_from_argb.h>
#include <libyuv/scale.h>

#include "platform/vfw/rgb555_rows.h"

namespace platform::capture {
namespace {

const libyuv::YuvConstants* ConstantsOf(YuvMatrix m) {
  switch (m) {
    case YuvMatrix::kBt601:
      return &libyuv::kYuvI601Constants;
    case YuvMatrix::kBt601Full:
      return &libyuv::kYuvJPEGConstants;
    case YuvMatrix::kBt709:
      return &libyuv::kYuvH709Constants;
    case YuvMatrix::kBt709Full:
      return &libyuv::kYuvF709Constants;
    case YuvMatrix::kBt2020:
      return &libyuv::kYuv2020Constants;
    case YuvMatrix::kBt2020Full:
      return &libyuv::kYuvV2020Constants;
  }
  return &libyuv::kYuvI601Constants;
}

bool IsRgb(PixelLayout l) {
  return l == PixelLayout::kBGR24 || l == PixelLayout::kBGRA || l == PixelLayout::kRGBA;
}

// Planes of an I420 picture of w x h in one buffer.
PictureView I420In(std::vector<uint8_t>& buffer, int w, int h, YuvMatrix matrix) {
  const size_t cw = static_cast<size_t>((w + 1) / 2);
  const size_t ch = static_cast<size_t>((h + 1) / 2);
  const size_t luma = static_cast<size_t>(w) * static_cast<size_t>(h);
  // Chroma sides round up, so odd sizes keep their last column and row: 5 x 3 takes 15 luma bytes
  // and two planes of 3 x 2, 27 in all. The resize may move the storage, which invalidates earlier
  // views of the same buffer.
  buffer.resize(luma + 2 * cw * ch);
  PictureView v;
  v.layout = PixelLayout::kI420;
  v.width = w;
  v.height = h;
  v.planes = {buffer.data(), buffer.data() + luma, buffer.data() + luma + cw * ch};
  v.strides = {w, static_cast<int>(cw), static_cast<int>(cw)};
  v.matrix = matrix;
  return v;
}

// For views made by I420In, whose planes lie in our own vectors. A source picture's planes must
// not be written through this, as they are the caller's const memory.
uint8_t* Writable(const PictureView& v, int plane) {
  return const_cast<uint8_t*>(v.planes[static_cast<size_t>(plane)]);
}

// For subsampled planes the caller passes x and y already halved. An interleaved chroma plane
// counts one U/V pair as a pixel of 2 bytes.
const uint8_t* At(const PictureView& v, int plane, int x, int y, int bytesPerPixel = 1) {
  return v.planes[static_cast<size_t>(plane)] +
         static_cast<ptrdiff_t>(y) * v.strides[static_cast<size_t>(plane)] + x * bytesPerPixel;
}

// The crop of picture as I420 of crop size: views into the picture itself when it is I420
// or YV12, else converted into buffer. False when libyuv refuses.
bool CropToI420(const PictureView& p, const CropRect& c, std::vector<uint8_t>& buffer,
                PictureView& out) {
  const int x = c.x, y = c.y, w = c.width, h = c.height;
  if (p.layout == PixelLayout::kI420 || p.layout == PixelLayout::kYV12) {
    // YV12 stores V before U, so its U is plane 2 and its V plane 1; handing them out in I420
    // order is the whole conversion. No sample is copied, so out is valid only as long as the
    // picture's own memory.
    const int u = p.layout == PixelLayout::kI420 ? 1 : 2;
    const int v = 3 - u;
    out = p;
    out.layout = PixelLayout::kI420;
    out.width = w;
    out.height = h;
    out.planes = {At(p, 0, x, y), At(p, u, x / 2, y / 2), At(p, v, x / 2, y / 2)};
    out.strides = {p.strides[0], p.strides[static_cast<size_t>(u)],
                   p.strides[static_cast<size_t>(v)]};
    return true;
  }
  // Conversions from RGB give limited-range BT.601.
  out = I420In(buffer, w, h, IsRgb(p.layout) ? YuvMatrix::kBt601 : p.matrix);
  uint8_t* dy = Writable(out, 0);
  uint8_t* du = Writable(out, 1);
  uint8_t* dv = Writable(out, 2);
  const int sy = out.strides[0], su = out.strides[1], sv = out.strides[2];
  // Stays -1, and so reports failure, for a layout that no conversion below handles.
  int r = -1;
  switch (p.layout) {
    case PixelLayout::kNV12:
      r = libyuv::NV12ToI420(At(p, 0, x, y), p.strides[0], At(p, 1, x / 2, y / 2, 2), p.strides[1],
                             dy, sy, du, su, dv, sv, w, h);
      break;
    case PixelLayout::kNV21:
      r = libyuv::NV21ToI420(At(p, 0, x, y), p.strides[0], At(p, 1, x / 2, y / 2, 2), p.strides[1],
                             dy, sy, du, su, dv, sv, w, h);
      break;
    // 4:2:2 halves chroma across but not down, so its chroma row is y, not y / 2.
    case PixelLayout::kI422:
      r = libyuv::I422ToI420(At(p, 0, x, y), p.strides[0], At(p, 1, x / 2, y), p.strides[1],
                             At(p, 2, x / 2, y), p.strides[2], dy, sy, du, su, dv, sv, w, h);
      break;
    case PixelLayout::kI444:
      r = libyuv::I444ToI420(At(p, 0, x, y), p.strides[0], At(p, 1, x, y), p.strides[1],
                             At(p, 2, x, y), p.strides[2], dy, sy, du, su, dv, sv, w, h);
      break;
    case PixelLayout::kYUY2:
      r = libyuv::YUY2ToI420(At(p, 0, x, y, 2), p.strides[0], dy, sy, du, su, dv, sv, w, h);
      break;
    case PixelLayout::kUYVY:
      r = libyuv::UYVYToI420(At(p, 0, x, y, 2), p.strides[0], dy, sy, du, su, dv, sv, w, h);
      break;
    case PixelLayout::kBGR24:
      r = libyuv::RGB24ToI420(At(p, 0, x, y, 3), p.strides[0], dy, sy, du, su, dv, sv, w, h);
      break;
    // libyuv names 32-bit formats by the little-endian word: its ARGB is B, G, R, A in memory, and
    // its ABGR is R, G, B, A.
    case PixelLayout::kBGRA:
      r = libyuv::ARGBToI420(At(p, 0, x, y, 4), p.strides[0], dy, sy, du, su, dv, sv, w, h);
      break;
    case PixelLayout::kRGBA:
      r = libyuv::ABGRToI420(At(p, 0, x, y, 4), p.strides[0], dy, sy, du, su, dv, sv, w, h);
      break;
    case PixelLayout::kI420:
    case PixelLayout::kYV12:
      break;
  }
  return r == 0;
}

}  // namespace

// Compares the aspects by cross-multiplying in 64 bits, then cuts the side that is too long. For
// 640 x 480 into 352 x 288, 184320 > 168960, so the width is cut: 169104 / 288 gives 587, made
// even 586, and x is 27, made even 26. An empty source or target gets the whole source back, which
// also avoids dividing by zero.
CropRect CenteredCrop(int width, int height, int targetWidth, int targetHeight) {
  CropRect c{0, 0, width, height};
  if (width <= 0 || height <= 0 || targetWidth <= 0 || targetHeight <= 0) return c;
  const int64_t wide = int64_t{width} * targetHeight;
  const int64_t tall = int64_t{targetWidth} * height;
  if (wide > tall) {
    c.width = static_cast<int>((int64_t{height} * targetWidth + targetHeight / 2) / targetHeight);
  } else if (wide < tall) {
    c.height = static_cast<int>((int64_t{width} * targetHeight + targetWidth / 2) / targetWidth);
  }
  // Even sides and offsets keep the 4:2:x chroma samples whole.
  if (c.width < width && c.width > 1) c.width &= ~1;
  if (c.height < height && c.height > 1) c.height &= ~1;
  // An extreme aspect can round to nothing: 100 x 10 into 1 x 4096 gives 2058 / 4096 = 0, so a
  // side is held to at least 1.
  c.width = std::max(c.width, 1);
  c.height = std::max(c.height, 1);
  c.x = ((width - c.width) / 2) & ~1;
  c.y = ((height - c.height) / 2) & ~1;
  return c;
}

bool IsConvertibleFormat(const FrameFormat& f) {
  return (f.bitCount == 24 || f.bitCount == 16) && f.width >= 1 && f.height >= 1 &&
         f.width <= kMaxConvertedSide && f.height <= kMaxConvertedSide;
}

bool RowsToFrame(const uint8_t* y, int yStride, const uint8_t* u, const uint8_t* v,
                 YuvMatrix matrix, const FrameFormat& format, int first, int n,
                 std::span<uint8_t> frame, std::vector<uint8_t>& scratch) {
  const int w = format.width;
  const size_t rowBytes = format.RowBytes();
  // At most two rows, because both conversions below pass a chroma stride of 0: the rows given
  // share one chroma line. The range check also keeps the offset into the frame from going
  // negative.
  if (n < 1 || n > 2 || first < 0 || first + n > format.height ||
      frame.size() < format.FrameBytes())
    return false;
  const libyuv::YuvConstants* constants = ConstantsOf(matrix);
  // Picture row r is memory row height - 1 - r.
  uint8_t* lowest = frame.data() + rowBytes * static_cast<size_t>(format.height - first - n);
  if (format.bitCount == 24) {
    // A negative height writes the rows bottom-up, from the last given.
    return libyuv::I420ToRGB24Matrix(y, yStride, u, 0, v, 0, lowest, static_cast<int>(rowBytes),
                                     constants, w, -n) == 0;
  }
  // 16 bits: through 32-bit rows that stay in the first-level cache.
  scratch.resize(static_cast<size_t>(w) * 8);
  if (libyuv::I420ToARGBMatrix(y, yStride, u, 0, v, 0, scratch.data(), w * 4, constants, w, n) != 0)
    return false;
  // The upper picture row belongs higher in memory: with n = 2, row 0 of the scratch goes to
  // lowest + rowBytes and row 1 to lowest.
  for (int k = 0; k < n; ++k)
    BgrxToRgb555Row(scratch.data() + static_cast<size_t>(k) * w * 4,
                    lowest + rowBytes * static_cast<size_t>(n - 1 - k), w);
  return true;
}

bool I420ToFrame(const PictureView& p, const FrameFormat& format, std::span<uint8_t> frame) {
  if (p.layout != PixelLayout::kI420 || p.width != format.width || p.height != format.height ||
      !IsConvertibleFormat(format) || frame.size() < format.FrameBytes())
    return false;
  const int w = format.width;
  const int h = format.height;
  if (format.bitCount == 24) {
    // A negative height writes the rows bottom-up.
    return libyuv::I420ToRGB24Matrix(p.planes[0], p.strides[0], p.planes[1], p.strides[1],
                                     p.planes[2], p.strides[2], frame.data(),
                                     static_cast<int>(format.RowBytes()), ConstantsOf(p.matrix), w,
                                     -h) == 0;
  }
  // One buffer per thread, kept between pictures, so this free function needs no lock and seldom
  // allocates.
  thread_local std::vector<uint8_t> scratch;
  // Steps of two keep y / 2 on the chroma line that both rows share. An odd height ends with a
  // single row: for h = 5 the last pass has y = 4 and n = 1.
  for (int y = 0; y < h; y += 2) {
    if (!RowsToFrame(At(p, 0, 0, y), p.strides[0], At(p, 1, 0, y / 2), At(p, 2, 0, y / 2), p.matrix,
                     format, y, std::min(2, h - y), frame, scratch))
      return false;
  }
  return true;
}

// Convert must have set luma_ and chroma_ for this crop and format first. Rows are blended
// vertically while still packed, using the luma row taps for chroma too, since 4:2:2 has chroma on
// each row; after the split, luma and chroma lines are scaled across separately.
bool PictureConverter::ScalePacked(const PictureView& p, const CropRect& c,
                                   const FrameFormat& format, std::span<uint8_t> frame) {
  const int chromaWidth = (c.width + 1) / 2;
  // Counts whole 4-byte groups of two pixels: an odd crop width of 5 takes 3 groups, 12 bytes.
  const int packedBytes = chromaWidth * 4;
  const int fw = format.width, fcw = (format.width + 1) / 2;
  packedRows_.resize(2 * static_cast<size_t>(packedBytes));
  splitRows_.resize(2 * static_cast<size_t>(c.width) + 2 * static_cast<size_t>(chromaWidth));
  scaledRows_.resize(2 * static_cast<size_t>(fw) + 2 * static_cast<size_t>(fcw));
  // The pointers are taken after the resizes, which may move the storage. Each buffer holds two
  // luma lines, then one U line and one V line.
  uint8_t* y = splitRows_.data();
  uint8_t* u = y + 2 * c.width;
  uint8_t* v = u + chromaWidth;
  uint8_t* sy = scaledRows_.data();
  uint8_t* su = sy + 2 * fw;
  uint8_t* sv = su + fcw;
  // The crop's x is even, so this lands on the start of a two-pixel group; an odd x would swap U
  // and V.
  const uint8_t* origin = At(p, 0, c.x, c.y, 2);
  const auto& rows = luma_.Rows();
  // The byte order matters only here: the vertical blend mixes bytes at the same place in two
  // rows, whichever component they hold.
  const auto split = p.layout == PixelLayout::kYUY2 ? libyuv::YUY2ToI420 : libyuv::UYVYToI420;
  for (int j = 0; j < format.height; j += 2) {
    const int n = std::min(2, format.height - j);
    for (int k = 0; k < n; ++k) {
      const Tap& t = rows[static_cast<size_t>(j + k)];
      const uint8_t* first = origin + static_cast<ptrdiff_t>(t.index) * p.strides[0];
      BlendRows(first, first + p.strides[0], packedBytes, t.weight,
                packedRows_.data() + k * packedBytes);
    }
    // Two rows to I420 lines: their chroma averaged, as 4:2:0 sites it between them.
    if (split(packedRows_.data(), packedBytes, y, c.width, u, chromaWidth, v, chromaWidth, c.width,
              n) != 0)
      return false;
    for (int k = 0; k < n; ++k) luma_.Lines().Scale(y + k * c.width, sy + k * fw);
    chroma_.Lines().Scale(u, su);
    chroma_.Lines().Scale(v, sv);
    // Straight on to the frame while the scaled lines are in the first-level cache.
    if (!RowsToFrame(sy, fw, su, sv, p.matrix, format, j, n, frame, frameRows_)) return false;
  }
  return true;
}

bool PictureConverter::Convert(const PictureView& picture, const FrameFormat& format,
                               std::span<uint8_t> frame) {
  if (!IsConvertibleFormat(format) || picture.width <= 0 || picture.height <= 0 ||
      frame.size() != format.FrameBytes())
    return false;
  const CropRect crop = CenteredCrop(picture.width, picture.height, format.width, format.height);
  const int cw = (crop.width + 1) / 2, ch = (crop.height + 1) / 2;
  const int fw = (format.width + 1) / 2, fh = (format.height + 1) / 2;
  const bool scales = crop.width != format.width || crop.height != format.height;
  // Chroma is tested apart from luma because its sides round up and can shrink by a larger ratio:
  // 7 to 4 in luma is 4 to 2 in chroma. A 586 x 480 crop into 352 x 288 reduces by about 1.67 on
  // both axes, within the 7/4 limit.
  const bool bilinear = scales &&
                        SuitsBilinear(crop.width, crop.height, format.width, format.height) &&
                        SuitsBilinear(cw, ch, fw, fh);
  if (bilinear) {
    // The tables depend on the four sizes alone, so a steady stream builds them once and a change
    // of source or frame size rebuilds them.
    if (!luma_.Is(crop.width, crop.height, format.width, format.height))
      luma_ = PlaneScaler(crop.width, crop.height, format.width, format.height);
    if (!chroma_.Is(cw, ch, fw, fh)) chroma_ = PlaneScaler(cw, ch, fw, fh);
    if (picture.layout == PixelLayout::kYUY2 || picture.layout == PixelLayout::kUYVY) {
      return ScalePacked(picture, crop, format, frame);
    }
  }
  PictureView i420;
  if (!CropToI420(picture, crop, cropped_, i420)) return false;
  if (!scales) return I420ToFrame(i420, format, frame);
  // Takes the matrix from the I420 view and not from the picture, because an RGB source has become
  // BT.601 by now. The target is a separate buffer, as the view may point into cropped_ or the
  // source itself.
  const PictureView scaled = I420In(scaled_, format.width, format.height, i420.matrix);
  if (bilinear) {
    luma_.Scale(i420.planes[0], i420.strides[0], Writable(scaled, 0), scaled.strides[0]);
    chroma_.Scale(i420.planes[1], i420.strides[1], Writable(scaled, 1), scaled.strides[1]);
    chroma_.Scale(i420.planes[2], i420.strides[2], Writable(scaled, 2), scaled.strides[2]);
    return I420ToFrame(scaled, format, frame);
  }
  // Reductions too strong for two taps come here, packed sources included; the box filter averages
  // the source pixels that two taps would skip.
  if (libyuv::I420Scale(i420.planes[0], i420.strides[0], i420.planes[1], i420.strides[1],
                        i420.planes[2], i420.strides[2], i420.width, i420.height,
                        Writable(scaled, 0), scaled.strides[0], Writable(scaled, 1),
                        scaled.strides[1], Writable(scaled, 2), scaled.strides[2], format.width,
                        format.height, libyuv::kFilterBox) != 0)
    return false;
  return I420ToFrame(scaled, format, frame);
}

}  // namespace platform::capture
