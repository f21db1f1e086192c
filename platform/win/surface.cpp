// Window surfaces: locking, copying and the change counter.
#include <algorithm>
#include <utility>

#include "platform/win/window_state.h"

using namespace platform::win;

namespace {

// The shared pointer keeps the surface and its mutex alive for the caller, even if the window is
// destroyed meanwhile. Null when the lookup finds no window.
std::shared_ptr<Surface> SurfaceOf(HWND hwnd) {
  std::shared_ptr<Window> window = LookupWindow(hwnd);
  return window ? window->surface : nullptr;
}

}  // namespace

namespace platform {

SurfaceLock::SurfaceLock(HWND hwnd) : SurfaceLock(hwnd, SurfaceAccess::kWrite) {}

SurfaceLock::SurfaceLock(HWND hwnd, SurfaceAccess access)
    : SurfaceLock(hwnd, access, std::nullopt) {}

SurfaceLock::SurfaceLock(HWND hwnd, const RECT& region)
    : SurfaceLock(hwnd, SurfaceAccess::kRead, region) {}

// The mutex taken here stays held until the destructor runs. A region only limits the deferred
// drawing for a reader; with write access it is ignored.
SurfaceLock::SurfaceLock(HWND hwnd, SurfaceAccess access, std::optional<RECT> region)
    : dirty_(access == SurfaceAccess::kWrite) {
  std::shared_ptr<Surface> surface = SurfaceOf(hwnd);
  if (!surface) {
    dirty_ = false;
    return;
  }
  lock_ = std::unique_lock(surface->mutex);
  // A writer may write anywhere, and must write over what was drawn before it.
  if (region && access == SurfaceAccess::kRead) {
    surface->DrawDeferred(*region);
  } else {
    surface->DrawAllDeferred();
  }
  ++surface->lockDepth;
  view_.pixels = surface->pixels;
  // Without pixels the view is 0 by 0, so loops over its size touch nothing.
  view_.width = view_.pixels ? surface->width : 0;
  view_.height = view_.pixels ? surface->height : 0;
  view_.stride = view_.width;
  // Set last: a non-null surface_ tells the destructor and MarkWritten that the mutex is held.
  surface_ = std::move(surface);
}

SurfaceLock::~SurfaceLock() {
  if (!surface_) return;
  auto* surface = static_cast<Surface*>(surface_.get());
  // Counted before unlocking, so a reader that sees the new generation sees the pixels.
  if (dirty_) {
    // A writer that never called MarkWritten counts as having changed the whole surface.
    if (!narrowed_) surface->Damage(RECT{0, 0, surface->width, surface->height});
    surface->generation.fetch_add(1, std::memory_order_release);
  }
  if (--surface->lockDepth == 0) surface->retired.clear();
  // Unlocked while surface_ still keeps the mutex alive, whatever order the members are destroyed
  // in.
  lock_.unlock();
}

// Also turns a read lock into one that raises the generation. After the first call the destructor
// no longer adds the full surface, so each further area written needs its own call.
void SurfaceLock::MarkWritten(const RECT& r) {
  if (!surface_) return;
  dirty_ = true;
  narrowed_ = true;
  static_cast<Surface*>(surface_.get())->Damage(r);
}

SurfaceCopy CopyWindowSurface(HWND hwnd) {
  SurfaceCopy copy;
  std::shared_ptr<Surface> surface = SurfaceOf(hwnd);
  if (!surface) return copy;
  std::lock_guard lock(surface->mutex);
  surface->DrawAllDeferred();
  copy.width = surface->width;
  copy.height = surface->height;
  // Widened before multiplying, so the product is not computed in int.
  const size_t count = static_cast<size_t>(copy.width) * static_cast<size_t>(copy.height);
  if (surface->pixels != nullptr) copy.pixels.assign(surface->pixels, surface->pixels + count);
  return copy;
}

// Reads and resets under one lock, so damage added later is kept for the next call.
RECT TakeSurfaceDamage(HWND hwnd) {
  std::shared_ptr<Surface> surface = SurfaceOf(hwnd);
  if (!surface) return {};
  std::lock_guard lock(surface->mutex);
  return std::exchange(surface->damage, RECT{});
}

bool PlaceWindowSurface(HWND hwnd, int width, int height, SurfaceMemory memory) {
  std::shared_ptr<Surface> surface = SurfaceOf(hwnd);
  if (!surface || memory.pixels == nullptr || width <= 0 || height <= 0) return false;
  std::lock_guard lock(surface->mutex);
  // Memory made for an earlier size is refused if the surface has been resized since.
  if (surface->width != width || surface->height != height) return false;
  surface->Place(std::move(memory));
  surface->damage = RECT{0, 0, width, height};
  return true;
}

// The raw pointer does not keep the owner alive.
const void* SurfaceMemoryOwner(HWND hwnd) {
  std::shared_ptr<Surface> surface = SurfaceOf(hwnd);
  if (!surface) return nullptr;
  std::lock_guard lock(surface->mutex);
  return surface->placed.owner.get();
}

// Calls make with the surface mutex held, and only once the clipped rectangle is known not to be
// empty.
bool DeferWindowDrawing(HWND hwnd, const RECT& rect,
                        const std::function<std::shared_ptr<DeferredDrawing>()>& make) {
  std::shared_ptr<Surface> surface = SurfaceOf(hwnd);
  if (!surface) return false;
  std::lock_guard lock(surface->mutex);
  if (surface->placed.owner || surface->pixels == nullptr || surface->lockDepth > 0) return false;
  const RECT r{std::max<LONG>(rect.left, 0), std::max<LONG>(rect.top, 0),
               std::min<LONG>(rect.right, surface->width),
               std::min<LONG>(rect.bottom, surface->height)};
  if (r.left >= r.right || r.top >= r.bottom) return false;
  if (surface->deferred) {
    const RECT& held = surface->deferredRect;
    // With (10, 10, 50, 50) held, a new (0, 0, 100, 100) replaces it undrawn, while (0, 0, 40, 40)
    // leaves part of it uncovered, so the held drawing is carried out first.
    const bool covered = r.left <= held.left && r.top <= held.top && r.right >= held.right &&
                         r.bottom >= held.bottom;
    if (!covered) surface->DrawAllDeferred();
  }
  std::shared_ptr<DeferredDrawing> drawing = make();
  if (!drawing) return false;
  const long rows = r.bottom - r.top;
  surface->deferred = std::move(drawing);
  surface->deferredRect = r;
  // One flag per row of the clipped rectangle: top 20 and bottom 50 give 30 flags and 30 rows
  // left.
  surface->deferredRowsDrawn.assign(static_cast<size_t>(rows), uint8_t{0});
  surface->deferredRowsLeft = rows;
  surface->Damage(r);
  // Raised although the pixels are not drawn yet; taking a SurfaceLock or a copy draws them.
  surface->generation.fetch_add(1, std::memory_order_release);
  return true;
}

bool HoldsDeferredDrawing(HWND hwnd) {
  std::shared_ptr<Surface> surface = SurfaceOf(hwnd);
  if (!surface) return false;
  std::lock_guard lock(surface->mutex);
  return surface->deferred != nullptr;
}

// Takes no surface mutex, so it can be polled while another thread holds a SurfaceLock. The
// acquire load pairs with the release increments.
uint64_t SurfaceGeneration(HWND hwnd) {
  std::shared_ptr<Surface> surface = SurfaceOf(hwnd);
  return surface ? surface->generation.load(std::memory_order_acquire) : 0;
}

}  // namespace platform
