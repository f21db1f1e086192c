// Device contexts behind HDC handles, and the lock that drawing takes on a DC's target.
#pragma once

#include <memory>
#include <mutex>
#include <optional>

#include "platform/gdi/gdi_objects.h"
#include "platform/win/types.h"
#include "platform/win/window.h"

namespace platform::gdi {

enum class DcKind { kWindow, kMemory, kDisplay };

// One DC. `mutex` guards every field; lock it before the target (the bitmap's mutex or
// the window's surface lock), never the other way round.
struct DeviceContext {
  explicit DeviceContext(DcKind k, HWND w = nullptr) : kind(k), hwnd(w) {}
  const DcKind kind;
  const HWND hwnd;  // the window of a window DC
  std::mutex mutex;

  std::shared_ptr<BitmapObject> bitmap;  // memory DCs only
  HGDIOBJ bitmapHandle = nullptr;
  std::shared_ptr<FontObject> font;
  HGDIOBJ fontHandle = nullptr;
  std::shared_ptr<BrushObject> brush;
  HGDIOBJ brushHandle = nullptr;

  int bkMode = 2;  // OPAQUE
  COLORREF bkColor = 0x00FFFFFF;
  COLORREF textColor = 0x00000000;
  UINT textAlign = 0;
};

HDC AddDc(std::shared_ptr<DeviceContext> dc);
std::shared_ptr<DeviceContext> FindDc(HDC hdc);
// Removes a DC from the table; its selections are dropped. Null when unknown.
std::shared_ptr<DeviceContext> RemoveDc(HDC hdc);
// Live DCs, for leak checks in tests.
size_t LiveDcCount();

// Holds a DC's pixels for drawing: the DC's own lock, then the bitmap's mutex or the
// window's surface lock. view().pixels is null when there is nothing to draw into
// (unknown DC, display DC, destroyed window).
class DcTarget {
 public:
  explicit DcTarget(HDC hdc);
  ~DcTarget();
  DcTarget(const DcTarget&) = delete;
  DcTarget& operator=(const DcTarget&) = delete;

  bool validDc() const { return dc_ != nullptr; }
  DeviceContext* dc() const { return dc_.get(); }
  const SurfaceView& view() const { return view_; }
  // Says that the drawing wrote inside r only, so that a window's on-screen view takes only
  // that part (SurfaceLock::MarkWritten); nothing for a bitmap.
  void Wrote(const RECT& r) {
    if (surfaceLock_) surfaceLock_->MarkWritten(r);
  }

 private:
  std::shared_ptr<DeviceContext> dc_;
  std::unique_lock<std::mutex> dcLock_;
  std::shared_ptr<BitmapObject> bitmap_;
  std::unique_lock<std::mutex> bitmapLock_;
  std::optional<SurfaceLock> surfaceLock_;
  SurfaceView view_;
};

}  // namespace platform::gdi
