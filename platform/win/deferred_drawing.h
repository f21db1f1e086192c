// Drawing that a window's surface holds back until someone looks at what it covers. A
// receiver without a view draws every picture into its window and nobody reads most of
// them; holding the picture back costs a copy of its source, drawing it a conversion of
// every pixel. Every way of reading a surface (SurfaceLock, CopyWindowSurface, placing it,
// resizing it) draws what it would see first, so what is read is what was drawn.
#pragma once

#include <functional>
#include <memory>

#include "platform/win/window.h"

namespace platform {

class DeferredDrawing {
 public:
  virtual ~DeferredDrawing() = default;
  // Draws the part of the rectangle it was held back for that lies in `area` (surface
  // coordinates, inside the rectangle and the surface) into view, with the surface locked.
  // Drawing a part again draws the same pixels: a reader of some columns has them drawn, and
  // the rows are drawn whole later.
  virtual void Draw(const SurfaceView& view, const RECT& area) = 0;
};

// Holds a drawing of `rect` back instead of having it drawn now; counted as a write of rect
// (its damage and a new generation). `make` gives the drawing, with the surface locked, once
// the surface takes it. What the surface held back before is dropped when rect covers it and
// drawn first when it does not. False, with nothing held back, when the window has no
// surface, when rect misses it, when this thread holds a lock on it (it may write after this
// drawing), when its surface is placed (a view reads every picture, so drawing now costs
// nothing more) or when make gives nothing: the caller draws now.
bool DeferWindowDrawing(HWND hwnd, const RECT& rect,
                        const std::function<std::shared_ptr<DeferredDrawing>()>& make);

// Whether the window's surface holds a drawing back, for tests.
bool HoldsDeferredDrawing(HWND hwnd);

}  // namespace platform
