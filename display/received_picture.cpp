#include "display/received_picture.h"

#include "display/full_screen_dialog.h"
#include "display/picture_header.h"
#include "platform/vfw/drawdib.h"

namespace display {

PictureTarget DrawReceivedPicture(state::ReceiveState& receive, std::span<const uint8_t> planes,
                                  int32_t width, int32_t height) {
  BITMAPINFOHEADER header = PictureHeaderI420(width, height);
  // DrawDibDraw reads as many bytes as the header says: never more than the picture holds.
  if (header.biSizeImage == 0 || planes.size() < header.biSizeImage) return PictureTarget::kNone;
  if (receive.m_bFullScreen && receive.m_pFullScreenDlg != nullptr) {
    receive.m_pFullScreenDlg->DrawFrame(planes, width, height);
    return PictureTarget::kFullScreen;
  }
  // Given back when the window went: a destroyed window is never drawn into.
  if (receive.m_hDrawDC == nullptr) return PictureTarget::kNone;
  const RECT& rc = receive.m_rcDraw;
  DrawDibDraw(receive.m_hDrawDib, receive.m_hDrawDC, rc.left, rc.top, rc.right, rc.bottom, &header,
              const_cast<uint8_t*>(planes.data()), 0, 0, width, height, 0);
  return PictureTarget::kWindow;
}

}  // namespace display
