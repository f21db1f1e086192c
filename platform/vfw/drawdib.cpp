#include "platform/vfw/drawdib.h"

#include <pixman.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <vector>

#include "platform/gdi/device_context.h"
#include "platform/gdi/dib_format.h"

namespace {

using platform::gdi::DibFormat;

struct ImageDeleter {
  void operator()(pixman_image_t* image) const { pixman_image_unref(image); }
};
using ImagePtr = std::unique_ptr<pixman_image_t, ImageDeleter>;

// What a setup was built for.
struct Geometry {
  DibFormat format;
  int xSrc = 0, ySrc = 0, dxSrc = 0, dySrc = 0;
  int dxDst = 0, dyDst = 0;
  bool operator==(const Geometry& o) const {
    return format.width == o.format.width && format.height == o.format.height &&
           format.bitCount == o.format.bitCount && format.bottomUp == o.format.bottomUp &&
           xSrc == o.xSrc && ySrc == o.ySrc && dxSrc == o.dxSrc && dySrc == o.dySrc &&
           dxDst == o.dxDst && dyDst == o.dyDst;
  }
};

struct DrawDib {
  std::mutex mutex;
  std::optional<Geometry> geometry;
  // The source rectangle converted to x8r8g8b8, rows in the frame's memory order.
  ImagePtr staging;
  // Scale (and for bottom-up frames, flip) from the destination rectangle's pixels into
  // staging, without the rectangle's position; each draw adds that.
  pixman_fixed_t scaleX = 0, scaleY = 0, offsetY = 0;
  // The caller's bits wrapped as they come, kept while the pointer stays the same.
  ImagePtr source;
  const void* sourceBits = nullptr;
  std::vector<uint32_t> aligned;  // for rows whose length is not a multiple of 4 bytes
};

struct Registry {
  std::mutex mutex;
  std::unordered_map<uintptr_t, std::shared_ptr<DrawDib>> handles;
  uintptr_t nextId = 0x30000;
  std::unordered_map<HWND, uint64_t> framesDrawn;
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

pixman_format_code_t PixmanFormat(int bitCount) {
  switch (bitCount) {
    case 16:
      return PIXMAN_x1r5g5b5;
    case 24:
      return PIXMAN_r8g8b8;
    default:
      return PIXMAN_x8r8g8b8;
  }
}

// The geometry of a draw, with the source rectangle clipped to the frame; nothing when
// the header, the sizes or the rectangle leave nothing to draw.
std::optional<Geometry> MakeGeometry(const BITMAPINFOHEADER* header, int xSrc, int ySrc, int dxSrc,
                                     int dySrc, int dxDst, int dyDst) {
  if (header == nullptr) return std::nullopt;
  const auto format = platform::gdi::ParseDibHeader(*header, platform::kMaxWindowExtent);
  if (!format) return std::nullopt;
  Geometry g;
  g.format = *format;
  g.xSrc = std::clamp(xSrc, 0, format->width);
  g.ySrc = std::clamp(ySrc, 0, format->height);
  g.dxSrc = std::clamp(dxSrc, 0, format->width - g.xSrc);
  g.dySrc = std::clamp(dySrc, 0, format->height - g.ySrc);
  g.dxDst = dxDst == -1 ? g.dxSrc : dxDst;
  g.dyDst = dyDst == -1 ? g.dySrc : dyDst;
  if (g.dxSrc <= 0 || g.dySrc <= 0 || g.dxDst <= 0 || g.dyDst <= 0) return std::nullopt;
  return g;
}

bool Prepare(DrawDib& d, const Geometry& g) {
  if (d.geometry && *d.geometry == g && d.staging) return true;
  d.staging.reset(pixman_image_create_bits(PIXMAN_x8r8g8b8, g.dxSrc, g.dySrc, nullptr, 0));
  if (!d.staging) {
    d.geometry.reset();
    return false;
  }
  pixman_image_set_filter(d.staging.get(), PIXMAN_FILTER_NEAREST, nullptr, 0);
  pixman_image_set_repeat(d.staging.get(), PIXMAN_REPEAT_PAD);
  d.scaleX = pixman_double_to_fixed(static_cast<double>(g.dxSrc) / g.dxDst);
  const pixman_fixed_t sy = pixman_double_to_fixed(static_cast<double>(g.dySrc) / g.dyDst);
  // Bottom-up rows: destination row 0 takes the last staging row. The extra unit keeps
  // exact sample points on the row above, as they are on the unflipped axis.
  d.scaleY = g.format.bottomUp ? -sy : sy;
  d.offsetY = g.format.bottomUp ? pixman_int_to_fixed(g.dySrc) + pixman_fixed_e : 0;
  d.geometry = g;
  d.source.reset();
  d.sourceBits = nullptr;
  return true;
}

// Copies the source rectangle of the caller's frame into staging, unscaled.
bool Convert(DrawDib& d, const Geometry& g, const void* bits) {
  const DibFormat& f = g.format;
  const size_t rowBytes = f.RowBytes();
  const bool direct = rowBytes % 4 == 0;
  if (!direct) {
    // pixman wants 4-byte rows: widen to x8r8g8b8 by hand.
    d.aligned.resize(static_cast<size_t>(f.width) * f.height);
    const auto* src = static_cast<const uint8_t*>(bits);
    for (int y = 0; y < f.height; ++y)
      platform::gdi::DibRowToXrgb(src + rowBytes * y, f.bitCount,
                                  d.aligned.data() + static_cast<size_t>(y) * f.width, f.width);
    d.source.reset();
    d.sourceBits = nullptr;
  }
  if (!direct || d.sourceBits != bits || !d.source) {
    void* wrapped = direct ? const_cast<void*>(bits) : d.aligned.data();
    d.source.reset(pixman_image_create_bits(direct ? PixmanFormat(f.bitCount) : PIXMAN_x8r8g8b8,
                                            f.width, f.height, static_cast<uint32_t*>(wrapped),
                                            static_cast<int>(direct ? rowBytes : f.width * 4u)));
    d.sourceBits = direct ? bits : nullptr;
    if (!d.source) return false;
  }
  pixman_image_composite32(PIXMAN_OP_SRC, d.source.get(), nullptr, d.staging.get(), g.xSrc, g.ySrc,
                           0, 0, 0, 0, g.dxSrc, g.dySrc);
  // pixman stores an opaque X byte; surfaces keep it zero, as fills and text write it,
  // so that a pixel reads the same whoever drew it. The stretch copies it through.
  uint32_t* staged = pixman_image_get_data(d.staging.get());
  const size_t stride = static_cast<size_t>(pixman_image_get_stride(d.staging.get())) / 4;
  for (int y = 0; y < g.dySrc; ++y)
    for (uint32_t *p = staged + stride * y, *end = p + g.dxSrc; p != end; ++p) *p &= 0x00FFFFFF;
  return true;
}

void Stretch(DrawDib& d, const Geometry& g, const platform::SurfaceView& view, int xDst, int yDst) {
  const long x0 = std::max<long>(xDst, 0);
  const long y0 = std::max<long>(yDst, 0);
  const long x1 = std::min<long>(static_cast<long>(xDst) + g.dxDst, view.width);
  const long y1 = std::min<long>(static_cast<long>(yDst) + g.dyDst, view.height);
  if (x0 >= x1 || y0 >= y1) return;
  ImagePtr target(pixman_image_create_bits(PIXMAN_x8r8g8b8, view.width, view.height, view.pixels,
                                           view.stride * 4));
  if (!target) return;
  // Destination pixel centres, in the target's coordinates, to staging coordinates.
  pixman_transform_t t;
  pixman_transform_init_identity(&t);
  t.matrix[0][0] = d.scaleX;
  t.matrix[0][2] = -static_cast<pixman_fixed_t>(static_cast<int64_t>(d.scaleX) * xDst);
  t.matrix[1][1] = d.scaleY;
  t.matrix[1][2] = d.offsetY - static_cast<pixman_fixed_t>(static_cast<int64_t>(d.scaleY) * yDst);
  pixman_image_set_transform(d.staging.get(), &t);
  pixman_image_composite32(PIXMAN_OP_SRC, d.staging.get(), nullptr, target.get(),
                           static_cast<int>(x0), static_cast<int>(y0), 0, 0, static_cast<int>(x0),
                           static_cast<int>(y0), static_cast<int>(x1 - x0),
                           static_cast<int>(y1 - y0));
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
  d->geometry.reset();
  d->staging.reset();
  d->source.reset();
  d->sourceBits = nullptr;
  return TRUE;
}

BOOL DrawDibDraw(HDRAWDIB hdd, HDC hdc, int xDst, int yDst, int dxDst, int dyDst,
                 LPBITMAPINFOHEADER header, LPVOID bits, int xSrc, int ySrc, int dxSrc, int dySrc,
                 UINT) {
  auto d = Find(hdd);
  if (!d || bits == nullptr) return FALSE;
  const auto g = MakeGeometry(header, xSrc, ySrc, dxSrc, dySrc, dxDst, dyDst);
  if (!g) return FALSE;
  if (!platform::gdi::FindDc(hdc)) return FALSE;
  std::lock_guard lock(d->mutex);
  // Convert before taking the target, so the window's surface is locked only for the stretch.
  if (!Prepare(*d, *g) || !Convert(*d, *g, bits)) return FALSE;
  platform::gdi::DcTarget target(hdc);
  if (!target.validDc()) return FALSE;
  if (target.view().pixels == nullptr) return TRUE;  // nothing to draw into: the display DC
  Stretch(*d, *g, target.view(), xDst, yDst);
  if (target.dc()->hwnd != nullptr) {
    Registry& r = GetRegistry();
    std::lock_guard registryLock(r.mutex);
    ++r.framesDrawn[target.dc()->hwnd];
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

}  // namespace platform
