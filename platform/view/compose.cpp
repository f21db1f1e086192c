// Composition of a window with its children, for snapshots and the on-screen view.
#include <algorithm>

#include "platform/view/view.h"

namespace platform {
namespace {

// Draws hwnd's children into out, whose origin is hwnd's client origin.
void ComposeChildren(HWND hwnd, SurfaceCopy& out, int originX, int originY) {
  for (HWND child : ChildWindows(hwnd)) {
    // The child's own style: a snapshot of a hidden page still shows its controls.
    if (!(static_cast<DWORD>(GetWindowLongPtrA(child, GWL_STYLE)) & WS_VISIBLE)) continue;
    RECT r{};
    if (!GetWindowRect(child, &r)) continue;
    const int x = originX + r.left;
    const int y = originY + r.top;
    {
      SurfaceLock lock(child, SurfaceAccess::kRead);
      const SurfaceView& v = lock.view();
      if (v.pixels == nullptr) continue;
      const int x0 = std::max(x, 0), y0 = std::max(y, 0);
      const int x1 = std::min(x + v.width, out.width), y1 = std::min(y + v.height, out.height);
      for (int row = y0; row < y1; ++row)
        std::copy(v.pixels + static_cast<ptrdiff_t>(row - y) * v.stride + (x0 - x),
                  v.pixels + static_cast<ptrdiff_t>(row - y) * v.stride + (x1 - x),
                  out.pixels.begin() + static_cast<ptrdiff_t>(row) * out.width + x0);
    }
    ComposeChildren(child, out, x, y);
  }
}

}  // namespace

SurfaceCopy ComposeWindow(HWND hwnd) {
  SurfaceCopy out = CopyWindowSurface(hwnd);
  if (out.pixels.empty()) return out;
  ComposeChildren(hwnd, out, 0, 0);
  return out;
}

}  // namespace platform
