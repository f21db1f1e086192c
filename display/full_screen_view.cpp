/*
 * Runs the modal view from a local owner and publishes only a raw pointer in the receive state,
 * which also blocks a nested call.
 */
#include "display/full_screen_view.h"

#include <memory>

#include "display/full_screen_dialog.h"

namespace display {

void RunFullScreenView(state::ReceiveState& receive) {
  if (receive.m_pFullScreenDlg != nullptr) return;
  auto view = std::make_unique<CFullScreenDialog>();
  receive.m_pFullScreenDlg = view.get();
  receive.m_bFullScreen = 1;
  view->DoModal();
  receive.m_bFullScreen = 0;
  view.reset();
  receive.m_pFullScreenDlg = nullptr;
}

}  // namespace display
