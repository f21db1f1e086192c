#include "platform/vfw/drawdib.h"

#include <libyuv/scale_row.h>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include <algorithm>
#include <array>
#include <bit>
#include <climits>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/gdi/device_context.h"
#include "platform/gdi/dib_format.h"
#include "platform/vfw/i420_source.h"
#include "platform/win/deferred_drawing.h"

namespace {

using platform::gdi::DibFormat;

// What a setup was built for.
struct Geometry {
  DibFormat format;  // of a planar frame: 12 bits, top-down
  bool planar = false;
  int xSrc = 0, ySrc = 0, dxSrc = 0, dySrc = 0;
  int dxDst = 0, dyDst = 0;
  bool operator==(const Geometry& o) const {
    return format.width == o.format.width && format.height == o.format.height &&
           format.bitCount == o.format.bitCount && format.bottomUp == o.format.bottomUp &&
           planar == o.planar && xSrc == o.xSrc && ySrc == o.ySrc && dxSrc == o.dxSrc &&
           dySrc == o.dySrc && dxDst == o.dxDst && dyDst == o.dyDst;
  }
  platform::vfw::I420Layout Planes() const { return {format.width, format.height}; }
};

class HeldFrameDrawing;

struct DrawDib {
  std::mutex mutex;
  std::optional<Geometry> geometry;
  // The source rectangle converted to XRGB with a zero X byte, rows top-down whatever the
  // frame's order, so the stretch reads plain 32-bit rows. A planar frame is converted a row
  // at a time as the stretch reaches it, so this holds one row.
  std::vector<uint32_t> staging;
  // Source pixels per destination pixel, 16.16 fixed point, cut as pixman's
  // pixman_double_to_fixed cuts: the stretch samples the pixels pixman's nearest filter
  // sampled, so what was drawn before is drawn still.
  int32_t scaleX = 0, scaleY = 0;
  // Frames held back in windows nobody may look at (DeferFrame), for reuse.
  std::vector<std::shared_ptr<HeldFrameDrawing>> held;
};

struct Registry {
  std::mutex mutex;
  std::unordered_map<uintptr_t, std::shared_ptr<DrawDib>> handles;
  uintptr_t nextId = 0x30000;
  std::unordered_map<HWND, uint64_t> framesDrawn;
  // Shared, so that a draw takes it without copying the function.
  std::shared_ptr<const platform::DrawObserver> observer;
};

Registry& GetRegistry() {
  static Registry* registry = new Registry;  // lives to process exit
  return *registry;
}

std::shared_ptr<DrawDib> Find(HDRAWDIB hdd) {
  Registry& r = GetRegistry();
  std::lock_guard lock(r.mutex);
  auto it = r.handles.find(reinterpret_cast<uintptr_t>(hdd));
  return it == r.handles.end() ? nullptr : it->second;
}

// The geometry of a draw, with the source rectangle clipped to the frame; nothing when
// the header, the sizes or the rectangle leave nothing to draw.
std::optional<Geometry> MakeGeometry(const BITMAPINFOHEADER* header, int xSrc, int ySrc, int dxSrc,
                                     int dySrc, int dxDst, int dyDst) {
  if (header == nullptr) return std::nullopt;
  Geometry g;
  if (header->biCompression == BI_I420) {
    const auto planes = platform::vfw::ParseI420Header(*header, platform::kMaxWindowExtent);
    if (!planes) return std::nullopt;
    g.format = {planes->width, planes->height, 12, false};
    g.planar = true;
  } else {
    const auto format = platform::gdi::ParseDibHeader(*header, platform::kMaxWindowExtent);
    if (!format) return std::nullopt;
    g.format = *format;
  }
  const DibFormat* format = &g.format;
  g.xSrc = std::clamp(xSrc, 0, format->width);
  g.ySrc = std::clamp(ySrc, 0, format->height);
  g.dxSrc = std::clamp(dxSrc, 0, format->width - g.xSrc);
  g.dySrc = std::clamp(dySrc, 0, format->height - g.ySrc);
  g.dxDst = dxDst == -1 ? g.dxSrc : dxDst;
  g.dyDst = dyDst == -1 ? g.dySrc : dyDst;
  if (g.dxSrc <= 0 || g.dySrc <= 0 || g.dxDst <= 0 || g.dyDst <= 0) return std::nullopt;
  return g;
}

int32_t FixedScale(int from, int to) {
  return static_cast<int32_t>(static_cast<double>(from) / to * 65536.0);
}

bool Prepare(DrawDib& d, const Geometry& g) {
  if (d.geometry && *d.geometry == g) return true;
  const size_t pixels = static_cast<size_t>(g.dxSrc) * static_cast<size_t>(g.planar ? 1 : g.dySrc);
  try {
    d.staging.resize(pixels);
  } catch (const std::bad_alloc&) {
    d.geometry.reset();
    return false;
  }
  d.scaleX = FixedScale(g.dxSrc, g.dxDst);
  d.scaleY = FixedScale(g.dySrc, g.dyDst);
  d.geometry = g;
  return true;
}

// x1r5g5b5 to XRGB one byte at a time: every output bit copies one input bit (5-bit fields
// widened by replication), so the low and high byte's parts simply OR together.
struct Rgb555Tables {
  std::array<uint32_t, 256> low{}, high{};
  Rgb555Tables() {
    auto widen = [](uint32_t v) { return (v << 3) | (v >> 2); };
    for (uint32_t i = 0; i < 256; ++i) {
      // low byte: bbbbb and the 3 low bits of g; high byte: the 2 high bits of g and rrrrr.
      low[i] = (widen((i >> 5) & 0x07) << 8) | widen(i & 0x1F);
      high[i] = (widen(((i & 0x03) << 3)) << 8) | (widen((i >> 2) & 0x1F) << 16);
    }
  }
};

void Row555ToXrgbPortable(const uint8_t* src, uint32_t* dst, int width) {
  static const Rgb555Tables tables;
  for (int x = 0; x < width; ++x, src += 2) dst[x] = tables.low[src[0]] | tables.high[src[1]];
}

void Row555ToXrgb(const uint8_t* src, uint32_t* dst, int width) {
  int x = 0;
#if defined(__x86_64__)
  // Eight pixels at a time (SSE2 is every x86-64's): the sender's 16-bit preview spent more
  // time here than in anything of ours.
  const __m128i five = _mm_set1_epi16(0x1F);
  auto widen = [](__m128i v) { return _mm_or_si128(_mm_slli_epi16(v, 3), _mm_srli_epi16(v, 2)); };
  for (; x + 8 <= width; x += 8, src += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src));
    const __m128i b = widen(_mm_and_si128(v, five));
    const __m128i g = widen(_mm_and_si128(_mm_srli_epi16(v, 5), five));
    const __m128i r = widen(_mm_and_si128(_mm_srli_epi16(v, 10), five));
    const __m128i gb = _mm_or_si128(b, _mm_slli_epi16(g, 8));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + x), _mm_unpacklo_epi16(gb, r));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + x + 4), _mm_unpackhi_epi16(gb, r));
  }
#endif
  Row555ToXrgbPortable(src, dst + x, width - x);
}

// Four pixels from three words at a time; DIB bytes are little-endian, as is the machine.
static_assert(std::endian::native == std::endian::little);
void Row24ToXrgbPortable(const uint8_t* src, uint32_t* dst, int width) {
  int x = 0;
  for (; x + 4 <= width; x += 4, src += 12) {
    uint32_t w[3];
    std::memcpy(w, src, sizeof w);
    dst[x] = w[0] & 0x00FFFFFF;
    dst[x + 1] = (w[0] >> 24) | ((w[1] & 0xFFFF) << 8);
    dst[x + 2] = (w[1] >> 16) | ((w[2] & 0xFF) << 16);
    dst[x + 3] = w[2] >> 8;
  }
  for (; x < width; ++x, src += 3)
    dst[x] = static_cast<uint32_t>(src[0]) | (static_cast<uint32_t>(src[1]) << 8) |
             (static_cast<uint32_t>(src[2]) << 16);
}

#if defined(__x86_64__)
// Four pixels a shuffle: the received pictures of a 4CIF stream spend more time here than in
// anything of ours. A load takes 16 bytes for the 12 it uses, so it stops while 6 pixels
// (18 bytes) are left and the rest goes the portable way.
__attribute__((target("ssse3"))) void Row24ToXrgbSsse3(const uint8_t* src, uint32_t* dst,
                                                       int width) {
  const __m128i spread = _mm_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
  int x = 0;
  for (; x + 6 <= width; x += 4, src += 12) {
    const __m128i in = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + x), _mm_shuffle_epi8(in, spread));
  }
  Row24ToXrgbPortable(src, dst + x, width - x);
}
#endif

void Row24ToXrgb(const uint8_t* src, uint32_t* dst, int width) {
#if defined(__x86_64__)
  static const bool ssse3 = __builtin_cpu_supports("ssse3");
  if (ssse3) return Row24ToXrgbSsse3(src, dst, width);
#endif
  Row24ToXrgbPortable(src, dst, width);
}

void Row32ToXrgb(const uint8_t* src, uint32_t* dst, int width) {
  std::memcpy(dst, src, static_cast<size_t>(width) * 4);
  for (int x = 0; x < width; ++x) dst[x] &= 0x00FFFFFF;
}

// Copies the source rectangle of the caller's frame into staging, unscaled. Converting by
// hand is several times quicker than a pixman composite from r8g8b8 or x1r5g5b5, and
// quicker than libyuv's RGB24ToARGB with the pass that would then clear the alpha it sets to
// 255; it writes the X byte zero as surfaces keep it (so that a pixel reads the same whoever
// drew it; the stretch copies it through), and takes bottom-up rows in reverse for free.
void ConvertRow(int bitCount, const uint8_t* in, uint32_t* out, int width) {
  switch (bitCount) {
    case 16:
      Row555ToXrgb(in, out, width);
      break;
    case 24:
      Row24ToXrgb(in, out, width);
      break;
    default:
      Row32ToXrgb(in, out, width);
      break;
  }
}

// Row y (from the top) of the source rectangle, from column x on.
const uint8_t* SourceRow(const Geometry& g, const void* bits, int y, int x) {
  const DibFormat& f = g.format;
  // Memory rows ySrc .. ySrc + dySrc - 1, the last of them first for a bottom-up frame.
  const int row = g.ySrc + (f.bottomUp ? g.dySrc - 1 - y : y);
  return static_cast<const uint8_t*>(bits) + f.RowBytes() * static_cast<size_t>(row) +
         static_cast<size_t>(g.xSrc + x) * static_cast<size_t>(f.bitCount / 8);
}

void Convert(DrawDib& d, const Geometry& g, const void* bits) {
  uint32_t* staged = d.staging.data();
  const size_t stride = static_cast<size_t>(g.dxSrc);
  for (int y = 0; y < g.dySrc; ++y)
    ConvertRow(g.format.bitCount, SourceRow(g, bits, y, 0),
               staged + stride * static_cast<size_t>(y), g.dxSrc);
}

// A draw at the source's own size is a conversion: straight into the target, clipped, with
// no staging and no composite.
bool Unscaled(const Geometry& g) {
  return g.dxDst == g.dxSrc && g.dyDst == g.dySrc;
}

// The part of a draw's destination to draw, in surface coordinates; all of it by default.
struct Part {
  long left = LONG_MIN, top = LONG_MIN;
  long right = LONG_MAX, bottom = LONG_MAX;
};

// The destination rectangle at (xDst, yDst) inside the surface and the part.
Part Clipped(const Geometry& g, const platform::SurfaceView& view, int xDst, int yDst, Part part) {
  return {
      std::max({static_cast<long>(xDst), 0L, part.left}),
      std::max({static_cast<long>(yDst), 0L, part.top}),
      std::min({static_cast<long>(xDst) + g.dxDst, static_cast<long>(view.width), part.right}),
      std::min({static_cast<long>(yDst) + g.dyDst, static_cast<long>(view.height), part.bottom})};
}

void ConvertInto(const Geometry& g, const void* bits, const platform::SurfaceView& view, int xDst,
                 int yDst, Part part = {}) {
  const auto [x0, y0, x1, y1] = Clipped(g, view, xDst, yDst, part);
  for (long y = y0; y < y1 && x0 < x1; ++y) {
    uint32_t* out = view.pixels + static_cast<size_t>(y) * static_cast<size_t>(view.stride) + x0;
    if (g.planar) {
      platform::vfw::I420RowToXrgb(
          g.Planes(), static_cast<const uint8_t*>(bits), g.ySrc + static_cast<int>(y - yDst),
          g.xSrc + static_cast<int>(x0 - xDst), static_cast<int>(x1 - x0), out);
    } else {
      ConvertRow(g.format.bitCount,
                 SourceRow(g, bits, static_cast<int>(y - yDst), static_cast<int>(x0 - xDst)), out,
                 static_cast<int>(x1 - x0));
    }
  }
}

// The first sample of a nearest-neighbour stretch along one axis, in 16.16 fixed point of the
// staged source: the centre of destination pixel `first` taken through the scale and the
// destination rectangle's offset `origin`, rounded as pixman's transform rounds it, less the
// smallest step, so that an exact half rounds down. Sample k is then (this + k * scale) >> 16.
int64_t FirstSample(int32_t scale, long first, int origin) {
  const auto offset = static_cast<int32_t>(-static_cast<int64_t>(scale) * origin);
  return int64_t{scale} * first + ((int64_t{scale} * 0x8000 + 0x8000) >> 16) + offset - 1;
}

// Of `count` samples from `start` by `step` (> 0), the first that is not below 0 and the
// first that is not below `limit`.
long FirstAtLeast(int64_t start, int32_t step, int64_t limit, long count) {
  if (start >= limit) return 0;
  const int64_t k = (limit - start + step - 1) / step;
  return static_cast<long>(std::min<int64_t>(k, count));
}

// `count` destination columns from source position x (16.16) by dx, none of them outside the
// source row. Twice the size, the preview of a window twice the picture's, only doubles
// pixels; any other scale gathers them.
void ScaleColumns(const uint32_t* src, uint32_t* dst, long count, int64_t x, int32_t dx) {
  if (dx == 0x8000) {
    src += x >> 16;
    if ((x & 0xFFFF) >= 0x8000) {  // the first column is the second of its pair
      *dst++ = *src++;
      --count;
    }
#if defined(__x86_64__)
    // Eight columns a step, so the rest goes the portable way.
    const long vector = count & ~7L;
    if (vector > 0) {
      libyuv::ScaleARGBColsUp2_SSE2(reinterpret_cast<uint8_t*>(dst),
                                    reinterpret_cast<const uint8_t*>(src), static_cast<int>(vector),
                                    0, dx);
    }
    dst += vector;
    src += vector / 2;
    count -= vector;
#endif
    if (count > 0) {
      libyuv::ScaleARGBColsUp2_C(reinterpret_cast<uint8_t*>(dst),
                                 reinterpret_cast<const uint8_t*>(src), static_cast<int>(count), 0,
                                 dx);
    }
    return;
  }
  // Its position is an int that it steps once past the last column.
  if (x + int64_t{dx} * (count + 1) > INT_MAX) {
    for (long k = 0; k < count; ++k) dst[k] = src[(x + int64_t{dx} * k) >> 16];
    return;
  }
#if defined(__x86_64__)
  libyuv::ScaleARGBCols_SSE2(reinterpret_cast<uint8_t*>(dst), reinterpret_cast<const uint8_t*>(src),
                             static_cast<int>(count), static_cast<int>(x), dx);
#else
  libyuv::ScaleARGBCols_C(reinterpret_cast<uint8_t*>(dst), reinterpret_cast<const uint8_t*>(src),
                          static_cast<int>(count), static_cast<int>(x), dx);
#endif
}

// One destination row: columns before the source's first and past its last take the edge
// pixel (pad), those between it go through libyuv's nearest-neighbour column scaler.
void StretchRow(const uint32_t* src, int srcWidth, uint32_t* dst, long count, int64_t x0,
                int32_t dx) {
  const int64_t end = static_cast<int64_t>(srcWidth) << 16;
  const long left = FirstAtLeast(x0, dx, 0, count);
  const long right = std::max(left, FirstAtLeast(x0, dx, end, count));
  std::fill(dst, dst + left, src[0]);
  const long middle = right - left;
  const int64_t x = x0 + int64_t{dx} * left;
  if (middle > 0) ScaleColumns(src, dst + left, middle, x, dx);
  std::fill(dst + right, dst + count, src[srcWidth - 1]);
}

// The stretch, with `sourceRow(row)` giving row `row` (from the top) of the source rectangle
// in XRGB, asked once for each run of destination rows that show it.
template <typename SourceRowFn>
void Stretch(int32_t scaleX, int32_t scaleY, const Geometry& g, const platform::SurfaceView& view,
             int xDst, int yDst, Part part, SourceRowFn sourceRow) {
  const auto [x0, y0, x1, y1] = Clipped(g, view, xDst, yDst, part);
  if (x0 >= x1 || y0 >= y1) return;
  const int64_t firstX = FirstSample(scaleX, x0, xDst);
  const int64_t firstY = FirstSample(scaleY, y0, yDst);
  const long count = x1 - x0;
  const uint32_t* previous = nullptr;
  int previousRow = -1;
  for (long y = y0; y < y1; ++y) {
    const int64_t sy = (firstY + int64_t{scaleY} * (y - y0)) >> 16;
    const int row = static_cast<int>(std::clamp<int64_t>(sy, 0, g.dySrc - 1));
    uint32_t* dst = view.pixels + static_cast<size_t>(y) * static_cast<size_t>(view.stride) + x0;
    if (row == previousRow) {
      // A row drawn again (a stretch taller than the source) is a copy of the one above.
      std::memcpy(dst, previous, static_cast<size_t>(count) * 4);
    } else {
      StretchRow(sourceRow(row), g.dxSrc, dst, count, firstX, scaleX);
    }
    previous = dst;
    previousRow = row;
  }
}

// Draws a frame straight from its bits: unscaled a conversion into the surface, stretched a
// source row at a time into `row` (dxSrc pixels), each row shown once.
void DrawFrom(const Geometry& g, int32_t scaleX, int32_t scaleY, const uint8_t* bits,
              std::vector<uint32_t>& row, const platform::SurfaceView& view, int xDst, int yDst,
              Part part) {
  if (Unscaled(g)) {
    ConvertInto(g, bits, view, xDst, yDst, part);
    return;
  }
  Stretch(scaleX, scaleY, g, view, xDst, yDst, part, [&](int y) {
    if (g.planar) {
      platform::vfw::I420RowToXrgb(g.Planes(), bits, g.ySrc + y, g.xSrc, g.dxSrc, row.data());
    } else {
      ConvertRow(g.format.bitCount, SourceRow(g, bits, y, 0), row.data(), g.dxSrc);
    }
    return static_cast<const uint32_t*>(row.data());
  });
}

// A frame drawn into a window that nobody may look at (one without a view), converted only
// where and when the surface is read: from a copy of its bits, or from the caller's own while
// the caller keeps them (DDF_BITS_KEPT) until its next call on the handle.
class HeldFrameDrawing final : public platform::DeferredDrawing {
 public:
  // Takes the frame; false when out of memory. Grows its buffers only for a larger frame.
  bool Hold(const DrawDib& d, const Geometry& g, const void* bits, int xDst, int yDst,
            bool bitsKept) {
    std::lock_guard lock(mutex_);
    g_ = g;
    try {
      if (row_.size() < static_cast<size_t>(g.dxSrc)) row_.resize(static_cast<size_t>(g.dxSrc));
      if (bitsKept) {
        source_ = static_cast<const uint8_t*>(bits);
      } else {
        Copy(g_, bits);
      }
    } catch (const std::bad_alloc&) {
      source_ = nullptr;
      return false;
    }
    borrowed_ = bitsKept;
    scaleX_ = d.scaleX;
    scaleY_ = d.scaleY;
    xDst_ = xDst;
    yDst_ = yDst;
    return true;
  }
  // Before the caller may change its bits: a drawing still held takes a copy of them, one no
  // surface holds forgets them. Out of memory, it forgets them too: the rows not yet read then
  // keep what the window showed before, and nothing reads bits that are changing.
  void LetGoOfCallersBits(bool stillHeld) {
    std::lock_guard lock(mutex_);
    if (!borrowed_) return;
    borrowed_ = false;
    const uint8_t* bits = std::exchange(source_, nullptr);
    if (!stillHeld) return;
    try {
      Copy(g_, bits);
    } catch (const std::bad_alloc&) {
    }
  }
  void Draw(const platform::SurfaceView& view, const RECT& area) override {
    std::lock_guard lock(mutex_);
    if (source_ == nullptr) return;
    DrawFrom(g_, scaleX_, scaleY_, source_, row_, view, xDst_, yDst_,
             {area.left, area.top, area.right, area.bottom});
  }

 private:
  // A copy of what the draw reads: a planar frame's planes, or the source rectangle's rows of
  // any other, which then stand as a frame of those rows alone.
  void Copy(Geometry& g, const void* bits) {
    const auto* from = static_cast<const uint8_t*>(bits);
    size_t bytes = g.Planes().Bytes();
    if (!g.planar) {
      bytes = g.format.RowBytes() * static_cast<size_t>(g.dySrc);
      from += g.format.RowBytes() * static_cast<size_t>(g.ySrc);
    }
    if (bits_.size() < bytes) bits_.resize(bytes);
    std::memcpy(bits_.data(), from, bytes);
    if (!g.planar) {
      g.format.height = g.dySrc;
      g.ySrc = 0;
    }
    source_ = bits_.data();
  }

  // Guards every field: a reader of the surface draws rows while the handle's thread lets go.
  std::mutex mutex_;
  Geometry g_;
  int32_t scaleX_ = 0, scaleY_ = 0;
  int xDst_ = 0, yDst_ = 0;
  const uint8_t* source_ = nullptr;  // bits_ or the caller's
  bool borrowed_ = false;            // source_ is the caller's
  std::vector<uint8_t> bits_;
  std::vector<uint32_t> row_;
};

// Before the caller may change the bits it kept for this handle: every drawing but `keep`
// stops reading them.
void LetGoOfCallersBits(DrawDib& d, const HeldFrameDrawing* keep) {
  for (const auto& drawing : d.held) {
    if (drawing.get() != keep) drawing->LetGoOfCallersBits(drawing.use_count() > 1);
  }
}

// Holds the frame back in the window of a window DC when its surface takes it; false
// when it must be drawn now. The handle reuses the drawings no surface holds any more, so a
// stream into one window alternates between two.
bool DeferFrame(DrawDib& d, const Geometry& g, HDC hdc, const void* bits, int xDst, int yDst,
                bool bitsKept, HWND* drawnInto, const HeldFrameDrawing** heldBy) {
  const auto dc = platform::gdi::FindDc(hdc);
  if (!dc || dc->kind != platform::gdi::DcKind::kWindow || dc->hwnd == nullptr) return false;
  if (!Unscaled(g) && !Prepare(d, g)) return false;
  const RECT dest{xDst, yDst, xDst + g.dxDst, yDst + g.dyDst};
  const auto make = [&]() -> std::shared_ptr<platform::DeferredDrawing> {
    std::shared_ptr<HeldFrameDrawing> free;
    for (const auto& drawing : d.held) {
      if (drawing.use_count() == 1) free = drawing;
    }
    if (!free) {
      try {
        free = d.held.emplace_back(std::make_shared<HeldFrameDrawing>());
      } catch (const std::bad_alloc&) {
        return nullptr;
      }
    }
    if (!free->Hold(d, g, bits, xDst, yDst, bitsKept)) return nullptr;
    *heldBy = free.get();
    return free;
  };
  // Captures one pointer, so the function holds it in place: a picture allocates nothing.
  const bool held = platform::DeferWindowDrawing(dc->hwnd, dest, [m = &make] { return (*m)(); });
  if (held) *drawnInto = dc->hwnd;
  return held;
}

}  // namespace

HDRAWDIB DrawDibOpen() {
  Registry& r = GetRegistry();
  std::lock_guard lock(r.mutex);
  const uintptr_t id = r.nextId;
  r.nextId += 4;
  r.handles.emplace(id, std::make_shared<DrawDib>());
  return reinterpret_cast<HDRAWDIB>(id);
}

BOOL DrawDibClose(HDRAWDIB hdd) {
  std::shared_ptr<DrawDib> d;
  {
    Registry& r = GetRegistry();
    std::lock_guard lock(r.mutex);
    auto it = r.handles.find(reinterpret_cast<uintptr_t>(hdd));
    if (it == r.handles.end()) return FALSE;
    d = std::move(it->second);
    r.handles.erase(it);
  }
  // A draw still running on another thread holds its own reference.
  std::lock_guard lock(d->mutex);
  LetGoOfCallersBits(*d, nullptr);
  return TRUE;
}

BOOL DrawDibBegin(HDRAWDIB hdd, HDC hdc, int dxDst, int dyDst, LPBITMAPINFOHEADER header, int dxSrc,
                  int dySrc, UINT) {
  auto d = Find(hdd);
  if (!d || !platform::gdi::FindDc(hdc)) return FALSE;
  const auto g = MakeGeometry(header, 0, 0, dxSrc, dySrc, dxDst, dyDst);
  if (!g) return FALSE;
  std::lock_guard lock(d->mutex);
  return Prepare(*d, *g) ? TRUE : FALSE;
}

BOOL DrawDibEnd(HDRAWDIB hdd) {
  auto d = Find(hdd);
  if (!d) return FALSE;
  std::lock_guard lock(d->mutex);
  LetGoOfCallersBits(*d, nullptr);
  d->geometry.reset();
  d->staging = {};
  d->held = {};  // a surface that holds one still keeps its own
  return TRUE;
}

BOOL DrawDibDraw(HDRAWDIB hdd, HDC hdc, int xDst, int yDst, int dxDst, int dyDst,
                 LPBITMAPINFOHEADER header, LPVOID bits, int xSrc, int ySrc, int dxSrc, int dySrc,
                 UINT flags) {
  auto d = Find(hdd);
  if (!d || bits == nullptr) return FALSE;
  const auto g = MakeGeometry(header, xSrc, ySrc, dxSrc, dySrc, dxDst, dyDst);
  if (!g) return FALSE;
  if (!platform::gdi::FindDc(hdc)) return FALSE;
  HWND drawnInto = nullptr;
  const RECT dest{xDst, yDst, xDst + g->dxDst, yDst + g->dyDst};
  {
    std::lock_guard lock(d->mutex);
    const HeldFrameDrawing* heldBy = nullptr;
    const bool deferred = DeferFrame(*d, *g, hdc, bits, xDst, yDst, (flags & DDF_BITS_KEPT) != 0,
                                     &drawnInto, &heldBy);
    // The bits kept for an earlier draw may change once this call returns.
    LetGoOfCallersBits(*d, heldBy);
    if (!deferred) {
      // A stretch converts before taking the target, so the window's surface is locked only
      // for the stretch; an unscaled draw converts straight into it. A planar frame is
      // converted by the stretch itself, each row shown once, and only those rows.
      const bool unscaled = Unscaled(*g);
      if (!unscaled) {
        if (!Prepare(*d, *g)) return FALSE;
        if (!g->planar) Convert(*d, *g, bits);
      }
      platform::gdi::DcTarget target(hdc);
      if (!target.validDc()) return FALSE;
      if (target.view().pixels == nullptr) return TRUE;  // nothing to draw into: the display DC
      if (g->planar) {
        DrawFrom(*g, d->scaleX, d->scaleY, static_cast<const uint8_t*>(bits), d->staging,
                 target.view(), xDst, yDst, {});
      } else if (unscaled) {
        ConvertInto(*g, bits, target.view(), xDst, yDst);
      } else {
        const uint32_t* staged = d->staging.data();
        Stretch(d->scaleX, d->scaleY, *g, target.view(), xDst, yDst, {}, [&](int y) {
          return staged + static_cast<size_t>(y) * static_cast<size_t>(g->dxSrc);
        });
      }
      drawnInto = target.dc()->hwnd;
      target.Wrote(dest);
    }
  }
  if (drawnInto != nullptr) {
    Registry& r = GetRegistry();
    std::shared_ptr<const platform::DrawObserver> observer;
    {
      std::lock_guard registryLock(r.mutex);
      ++r.framesDrawn[drawnInto];
      observer = r.observer;
    }
    // Outside every lock: the observer may read the window's surface.
    if (observer && *observer) (*observer)(drawnInto, dest, g->dxSrc, g->dySrc);
  }
  return TRUE;
}

namespace platform {

uint64_t FramesDrawn(HWND hwnd) {
  Registry& r = GetRegistry();
  std::lock_guard lock(r.mutex);
  auto it = r.framesDrawn.find(hwnd);
  return it == r.framesDrawn.end() ? 0 : it->second;
}

DrawObserver SetDrawObserver(DrawObserver observer) {
  Registry& r = GetRegistry();
  auto next = observer ? std::make_shared<const DrawObserver>(std::move(observer)) : nullptr;
  std::lock_guard lock(r.mutex);
  std::swap(r.observer, next);
  return next ? *next : DrawObserver{};
}

}  // namespace platform
