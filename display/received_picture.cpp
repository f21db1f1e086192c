/*
 * Sends a decoded picture to one of two places, the full-screen view taking precedence over the
 * control's window; both read from the start of m_pDecodedImage.
 */
#include "display/received_picture.h"

#include "display/full_screen_dialog.h"
#include "display/picture_header.h"
#include "platform/vfw/drawdib.h"

namespace display {

PictureTarget DrawReceivedPicture(state::ReceiveState& receive, int32_t width, int32_t height) {
  if (receive.m_bFullScreen && receive.m_pFullScreenDlg != nullptr) {
    receive.m_pFullScreenDlg->DrawFrame(receive.m_pDecodedImage.get(), width, height);
    return PictureTarget::kFullScreen;
  }
  // Given back when the window went: a destroyed window is never drawn into.
  if (receive.m_hDrawDC == nullptr) return PictureTarget::kNone;
  BITMAPINFOHEADER header = PictureHeader24(width, height);
  const RECT& rc = receive.m_rcDraw;
  // A client rectangle starts at (0, 0), so its right and bottom serve as the width and height
  // DrawDibDraw expects.
  DrawDibDraw(receive.m_hDrawDib, receive.m_hDrawDC, rc.left, rc.top, rc.right, rc.bottom, &header,
              receive.m_pDecodedImage.get(), 0, 0, width, height, 0);
  return PictureTarget::kWindow;
}

}  // namespace display
