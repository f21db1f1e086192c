// Painting, resizing, the full-screen view and the About box.
#include "control/process_state.h"
#include "control/subsystems.h"
#include "control/velmora_ctrl.h"

void CVelmoraCtrl::OnDraw(HDC hdc, const RECT& bounds, const RECT& /*invalid*/) {
  control::ActiveSubsystems().Paint(*this, hdc, bounds);
}

void CVelmoraCtrl::OnSize(UINT type, int cx, int cy) {
  RECT client{};
  GetClientRect(&client);
  if (m_lCodeOrDecode == 2) {
    m_rcDraw = client;
  } else if (m_lCodeOrDecode == 1) {
    control::VideoState().rcPreview.Store(client);
  }
  COleControl::OnSize(type, cx, cy);
}

void CVelmoraCtrl::ShowFullScreen() {
  control::ActiveSubsystems().RunFullScreen(*this);
}

void CVelmoraCtrl::AboutBox() {
  m_dlgAbout.DoModal();
}
