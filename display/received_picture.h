// Drawing a decoded picture where a receiving control shows it: into the full-screen view
// while that is shown, else stretched over m_rcDraw of the control's window through
// m_hDrawDC. Painting never draws video; only this does.
//
// Window thread only.
#pragma once

#include <cstdint>

#include "state/receive_state.h"

namespace display {

enum class PictureTarget : uint8_t {
  kNone,        // nowhere to draw: no window context (the window is gone) and no view
  kWindow,      // the control's window
  kFullScreen,  // the full-screen view
};

// Draws the width x height picture at the start of m_pDecodedImage (24-bit, bottom-up),
// with a bitmap header of that size, and says where it went. The drawing's own result is
// not examined.
PictureTarget DrawReceivedPicture(state::ReceiveState& receive, int32_t width, int32_t height);

}  // namespace display
