// Window surfaces: locking, copying and the change counter.
#include <algorithm>
#include <utility>

#include "platform/win/window_state.h"

using namespace platform::win;

namespace {

std::shared_ptr<Surface> SurfaceOf(HWND hwnd) {
  std::shared_ptr<Window> window = LookupWindow(hwnd);
  return window ? window->surface : nullptr;
}

}  // namespace

namespace platform {

SurfaceLock::SurfaceLock(HWND hwnd) : SurfaceLock(hwnd, SurfaceAccess::kWrite) {}

SurfaceLock::SurfaceLock(HWND hwnd, SurfaceAccess access)
    : dirty_(access == SurfaceAccess::kWrite) {
  std::shared_ptr<Surface> surface = SurfaceOf(hwnd);
  if (!surface) {
    dirty_ = false;
    return;
  }
  lock_ = std::unique_lock(surface->mutex);
  ++surface->lockDepth;
  view_.pixels = surface->pixels;
  view_.width = view_.pixels ? surface->width : 0;
  view_.height = view_.pixels ? surface->height : 0;
  view_.stride = view_.width;
  surface_ = std::move(surface);
}

SurfaceLock::~SurfaceLock() {
  if (!surface_) return;
  auto* surface = static_cast<Surface*>(surface_.get());
  // Counted before unlocking, so a reader that sees the new generation sees the pixels.
  if (dirty_) {
    if (!narrowed_) surface->Damage(RECT{0, 0, surface->width, surface->height});
    surface->generation.fetch_add(1, std::memory_order_release);
  }
  if (--surface->lockDepth == 0) surface->retired.clear();
  lock_.unlock();
}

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
  copy.width = surface->width;
  copy.height = surface->height;
  const size_t count = static_cast<size_t>(copy.width) * static_cast<size_t>(copy.height);
  if (surface->pixels != nullptr) copy.pixels.assign(surface->pixels, surface->pixels + count);
  return copy;
}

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
  if (surface->width != width || surface->height != height) return false;
  surface->Place(std::move(memory));
  surface->damage = RECT{0, 0, width, height};
  return true;
}

const void* SurfaceMemoryOwner(HWND hwnd) {
  std::shared_ptr<Surface> surface = SurfaceOf(hwnd);
  if (!surface) return nullptr;
  std::lock_guard lock(surface->mutex);
  return surface->placed.owner.get();
}

uint64_t SurfaceGeneration(HWND hwnd) {
  std::shared_ptr<Surface> surface = SurfaceOf(hwnd);
  return surface ? surface->generation.load(std::memory_order_acquire) : 0;
}

}  // namespace platform
