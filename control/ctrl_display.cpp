// Painting, resizing, the full-screen view and the About box.
#include "control/velmora_ctrl.h"
#include "display/full_screen_view.h"
#include "display/idle_picture.h"

void CVelmoraCtrl::OnDraw(HDC hdc, const RECT& bounds, const RECT& /*invalid*/) {
  display::PaintIdlePicture(hdc, bounds);
}

void CVelmoraCtrl::OnSize(UINT type, int cx, int cy) {
  RECT client{};
  GetClientRect(&client);
  if (m_lCodeOrDecode == 2) {
    m_rcDraw = client;
  } else if (m_lCodeOrDecode == 1) {
    state::VideoState().rcPreview.Store(client);
  }
  COleControl::OnSize(type, cx, cy);
}

void CVelmoraCtrl::ShowFullScreen() {
  // The view's loop dispatches the host's messages, and a host may release the control in
  // one of them: the reference held here keeps the control until the view is down.
  AddRef();
  display::RunFullScreenView(*this);
  Release();
}

void CVelmoraCtrl::AboutBox() {
  m_dlgAbout.DoModal();
}
