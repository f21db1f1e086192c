// Drawing a decoded picture where a receiving control shows it: into the full-screen view
// while that is shown, else stretched over m_rcDraw of the control's window through
// m_hDrawDC. Painting never draws video; only this does.
//
// Window thread only.
#pragma once

#include <cstdint>
#include <span>

#include "state/receive_state.h"

namespace display {

enum class PictureTarget : uint8_t {
  kNone,        // nowhere to draw: no window context (the window is gone) and no view
  kWindow,      // the control's window
  kFullScreen,  // the full-screen view
};

// Draws the width x height picture in `planes` (planar 4:2:0 as PictureHeaderI420 gives it,
// the decoder's planes in m_pDecodedImage) and says where it went: converted and stretched
// in one pass straight into the window's surface or the view's. Nowhere (kNone) when `planes`
// is shorter than such a picture. The drawing's own result is not examined.
PictureTarget DrawReceivedPicture(state::ReceiveState& receive, std::span<const uint8_t> planes,
                                  int32_t width, int32_t height);

}  // namespace display
