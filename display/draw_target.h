// Where a receiving control draws its pictures: the device context of its window and the
// window's client rectangle. RecvVideo takes them on every call, and again when the window
// is re-created while receiving; StopRecv, destruction and the end of the window give the
// context back, so no context outlives its window or piles up over any number of calls.
//
// Window thread only.
#pragma once

#include "platform/win/types.h"
#include "state/receive_state.h"

namespace display {

// Gives back the context held, then takes hwnd's context into m_hDrawDC and its client
// rectangle into m_rcDraw. For a null or destroyed window nothing is taken and m_rcDraw
// stays as it was.
void TakeDrawTarget(state::ReceiveState& receive, HWND hwnd);

// Gives m_hDrawDC back to the window it came from and nulls it; m_rcDraw stays.
void ReleaseDrawTarget(state::ReceiveState& receive);

}  // namespace display
