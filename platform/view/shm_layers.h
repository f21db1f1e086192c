// The picture of one shown top-level window through MIT-SHM with no copy of ours: the
// surface of the window and of each visible child at any depth is placed in a shared-memory
// segment that the server has attached (PlaceWindowSurface), so drawing into a surface is
// drawing into what the server reads. A refresh puts only what was written since the last
// one (the surfaces' damage), each part from the surface that shows on top there, with no
// round trip; only placing a surface waits for the server.
//
// View thread only: it uses the view's X connection.
#pragma once

#include <X11/Xlib.h>
#include <X11/extensions/XShm.h>

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "platform/win/types.h"

namespace platform {

class ShmLayers {
 public:
  // gc is the view's own: each put sets its clip, which is reset after.
  ShmLayers(Display* display, Visual* visual, int depth, GC gc)
      : display_(display), visual_(visual), depth_(depth), gc_(gc) {}
  ~ShmLayers();
  ShmLayers(const ShmLayers&) = delete;
  ShmLayers& operator=(const ShmLayers&) = delete;

  // Puts what changed of top's picture (its surface with its visible children over it, as
  // ComposeWindow composes it) into xwin, clipped to width x height; everything when `all`.
  // False when a segment could not be made or attached (a server on another machine): the
  // caller shows the window another way from then on.
  bool Refresh(HWND top, Window xwin, int width, int height, bool all);

 private:
  // A window of the tree at its place in top's coordinates, in painting order.
  struct Place {
    HWND hwnd;
    int64_t x, y;
    int width, height;
  };
  struct Segment;
  struct Layer {
    std::shared_ptr<Segment> segment;  // also held by the surface while it lives in it
    XImage* image = nullptr;           // its data is the segment's memory
    XShmSegmentInfo info{};
    int width = 0, height = 0;
  };
  enum class Made { kPlaced, kLater, kFailed };

  void Collect(HWND hwnd, int64_t x, int64_t y);
  Made MakeLayer(const Place& place, Layer& layer);
  void FreeLayer(Layer& layer);

  Display* display_;
  Visual* visual_;
  int depth_;
  GC gc_;
  std::vector<Place> places_;  // kept from refresh to refresh, so it rarely allocates
  uint64_t geometry_ = 0;      // of the places last put
  std::unordered_map<HWND, Layer> layers_;
};

}  // namespace platform
