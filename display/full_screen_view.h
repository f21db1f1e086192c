// ShowFullScreen's sequence: build the view, mark it shown, run it modally, and take it
// down again, clearing m_bFullScreen before the view is destroyed, so that the receiver,
// which tests the flag before it uses m_pFullScreenDlg, never draws into a destroyed view.
//
// Window thread only. The modal loop keeps dispatching the thread's messages, the receive
// timer among them, so pictures go on arriving into the view while it is shown.
#pragma once

#include "state/receive_state.h"

namespace display {

// Returns when the view has ended. While one view of this receive state runs, a second call
// returns at once: the view is already shown.
void RunFullScreenView(state::ReceiveState& receive);

}  // namespace display
