#include "platform/view/shm_layers.h"

#include <X11/Xutil.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <algorithm>
#include <atomic>
#include <cstdint>

#include "platform/win/window.h"

namespace platform {
namespace {

// A refused XShmAttach shows up as an X error; the handler records it instead of exiting.
std::atomic<bool> g_attachFailed{false};
int RecordXError(Display*, XErrorEvent*) {
  g_attachFailed = true;
  return 0;
}

// The part of x, y, width x height inside 0, 0, boundsWidth x boundsHeight (at most
// kMaxWindowExtent each, so X's 16-bit coordinates hold it); empty when none is.
XRectangle Clipped(int64_t x, int64_t y, int64_t width, int64_t height, int boundsWidth,
                   int boundsHeight) {
  const int64_t x0 = std::max<int64_t>(x, 0), y0 = std::max<int64_t>(y, 0);
  const int64_t x1 = std::min<int64_t>(x + width, boundsWidth);
  const int64_t y1 = std::min<int64_t>(y + height, boundsHeight);
  if (x0 >= x1 || y0 >= y1) return XRectangle{};
  return XRectangle{static_cast<short>(x0), static_cast<short>(y0),
                    static_cast<unsigned short>(x1 - x0), static_cast<unsigned short>(y1 - y0)};
}

// A region of one rectangle.
struct Box {
  Region region;
  explicit Box(const XRectangle& r) : region(XCreateRegion()) {
    if (r.width > 0 && r.height > 0)
      XUnionRectWithRegion(const_cast<XRectangle*>(&r), region, region);
  }
  ~Box() { XDestroyRegion(region); }
  Box(const Box&) = delete;
  Box& operator=(const Box&) = delete;
};

}  // namespace

// Our mapping of a segment; the server's goes with XShmDetach, and the segment itself once
// both are gone (it is marked for removal as soon as the server has attached it).
struct ShmLayers::Segment {
  void* address = nullptr;
  ~Segment() {
    if (address != nullptr) shmdt(address);
  }
};

ShmLayers::~ShmLayers() {
  for (auto& [hwnd, layer] : layers_) FreeLayer(layer);
}

void ShmLayers::FreeLayer(Layer& layer) {
  if (layer.image != nullptr) {
    // Puts already sent are carried out before the detach; the surface may go on using its
    // mapping, which is ours.
    XShmDetach(display_, &layer.info);
    layer.image->data = nullptr;
    XDestroyImage(layer.image);
  }
  layer = Layer{};
}

ShmLayers::Made ShmLayers::MakeLayer(const Place& place, Layer& layer) {
  FreeLayer(layer);
  // Built where it stays: the image keeps a pointer to its segment's info.
  layer.image = XShmCreateImage(display_, visual_, static_cast<unsigned>(depth_), ZPixmap, nullptr,
                                &layer.info, static_cast<unsigned>(place.width),
                                static_cast<unsigned>(place.height));
  if (layer.image == nullptr) return Made::kFailed;
  auto fail = [&] {
    layer.image->data = nullptr;
    XDestroyImage(layer.image);
    layer = Layer{};
    return Made::kFailed;
  };
  // The surface's rows have no gaps: the image must have none either.
  if (layer.image->bits_per_pixel != 32 || layer.image->bytes_per_line != place.width * 4)
    return fail();
  const size_t bytes = static_cast<size_t>(place.width) * static_cast<size_t>(place.height) * 4;
  layer.info.shmid = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
  if (layer.info.shmid < 0) return fail();
  void* address = shmat(layer.info.shmid, nullptr, 0);
  if (address == reinterpret_cast<void*>(-1)) {
    shmctl(layer.info.shmid, IPC_RMID, nullptr);
    return fail();
  }
  layer.segment = std::make_shared<Segment>();
  layer.segment->address = address;
  layer.info.shmaddr = layer.image->data = static_cast<char*>(address);
  layer.info.readOnly = True;
  g_attachFailed = false;
  XErrorHandler old = XSetErrorHandler(RecordXError);
  const bool attached = XShmAttach(display_, &layer.info) == True;
  XSync(display_, False);
  XSetErrorHandler(old);
  shmctl(layer.info.shmid, IPC_RMID, nullptr);
  if (!attached || g_attachFailed) return fail();
  layer.width = place.width;
  layer.height = place.height;
  // The surface was resized meanwhile: the next refresh tries again at its new size.
  if (!PlaceWindowSurface(place.hwnd, place.width, place.height,
                          SurfaceMemory{static_cast<uint32_t*>(address), layer.segment})) {
    FreeLayer(layer);
    return Made::kLater;
  }
  return Made::kPlaced;
}

void ShmLayers::Collect(HWND hwnd, int64_t x, int64_t y) {
  for (HWND child : ChildWindows(hwnd)) {
    // As ComposeWindow: the child's own style counts, and children clip to the top window.
    if (!(static_cast<DWORD>(GetWindowLongPtrA(child, GWL_STYLE)) & WS_VISIBLE)) continue;
    RECT r{};
    if (!GetWindowRect(child, &r)) continue;
    const int64_t cx = x + r.left, cy = y + r.top;
    if (r.right > r.left && r.bottom > r.top)
      places_.push_back({child, cx, cy, r.right - r.left, r.bottom - r.top});
    Collect(child, cx, cy);
  }
}

bool ShmLayers::Refresh(HWND top, Window xwin, int width, int height, bool all) {
  RECT topRect{};
  if (!GetWindowRect(top, &topRect)) return true;
  places_.clear();
  if (topRect.right > topRect.left && topRect.bottom > topRect.top)
    places_.push_back({top, 0, 0, topRect.right - topRect.left, topRect.bottom - topRect.top});
  Collect(top, 0, 0);
  width = std::min({width, static_cast<int>(topRect.right - topRect.left), kMaxWindowExtent});
  height = std::min({height, static_cast<int>(topRect.bottom - topRect.top), kMaxWindowExtent});

  // A window moved, resized, shown or hidden changes what shows where: all is put again.
  uint64_t geometry = 1469598103934665603ull;
  for (const Place& p : places_) {
    for (uint64_t v :
         {static_cast<uint64_t>(reinterpret_cast<uintptr_t>(p.hwnd)),
          static_cast<uint64_t>(static_cast<uint32_t>(p.x)) << 32 | static_cast<uint32_t>(p.y),
          static_cast<uint64_t>(static_cast<uint32_t>(p.width)) << 32 |
              static_cast<uint32_t>(p.height)}) {
      geometry = (geometry ^ v) * 1099511628211ull;
    }
  }
  all = all || geometry != geometry_;
  geometry_ = geometry;

  for (auto it = layers_.begin(); it != layers_.end();) {
    const bool shown = std::any_of(places_.begin(), places_.end(),
                                   [&](const Place& p) { return p.hwnd == it->first; });
    if (shown) {
      ++it;
      continue;
    }
    FreeLayer(it->second);
    it = layers_.erase(it);
  }

  Region damage = XCreateRegion();
  for (const Place& p : places_) {
    Layer& layer = layers_[p.hwnd];
    // A resize puts the surface back into memory of its own.
    if (layer.segment == nullptr || layer.width != p.width || layer.height != p.height ||
        SurfaceMemoryOwner(p.hwnd) != layer.segment.get()) {
      if (MakeLayer(p, layer) == Made::kFailed) {
        XDestroyRegion(damage);
        return false;
      }
    }
    RECT d = TakeSurfaceDamage(p.hwnd);
    if (all) d = RECT{0, 0, p.width, p.height};
    if (d.right <= d.left || d.bottom <= d.top) continue;
    XRectangle r =
        Clipped(p.x + d.left, p.y + d.top, d.right - d.left, d.bottom - d.top, width, height);
    if (r.width > 0) XUnionRectWithRegion(&r, damage, damage);
  }
  if (XEmptyRegion(damage)) {
    XDestroyRegion(damage);
    return true;
  }

  // Each window puts the damage it shows: its own place less those painted after it.
  Region clip = XCreateRegion();
  for (size_t i = 0; i < places_.size(); ++i) {
    const Place& p = places_[i];
    const Layer& layer = layers_[p.hwnd];
    if (layer.image == nullptr) continue;  // placed at the next refresh
    {
      const Box own(Clipped(p.x, p.y, p.width, p.height, width, height));
      XIntersectRegion(damage, own.region, clip);
    }
    for (size_t j = i + 1; j < places_.size() && !XEmptyRegion(clip); ++j) {
      const Place& q = places_[j];
      const Box over(Clipped(q.x, q.y, q.width, q.height, width, height));
      XSubtractRegion(clip, over.region, clip);
    }
    if (XEmptyRegion(clip)) continue;
    XRectangle box{};
    XClipBox(clip, &box);
    XSetRegion(display_, gc_, clip);
    XShmPutImage(display_, xwin, gc_, layer.image, static_cast<int>(box.x - p.x),
                 static_cast<int>(box.y - p.y), box.x, box.y, box.width, box.height, False);
  }
  XSetClipMask(display_, gc_, None);
  XDestroyRegion(clip);
  XDestroyRegion(damage);
  return true;
}

}  // namespace platform
