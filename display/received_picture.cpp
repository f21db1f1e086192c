#include "display/received_picture.h"

#include "display/full_screen_dialog.h"
#include "display/picture_header.h"
#include "platform/vfw/drawdib.h"

namespace display {

namespace {

// A handle that is not drawn this picture stops reading the planes it was given before: the
// decoder writes the next picture over them.
void LetGoOfPlanes(state::ReceiveState& receive, bool window, bool fullScreen) {
  if (window && receive.m_hDrawDib != nullptr) DrawDibEnd(receive.m_hDrawDib);
  if (fullScreen && receive.m_pFullScreenDlg != nullptr)
    DrawDibEnd(receive.m_pFullScreenDlg->GetDrawHandle());
}

}  // namespace

PictureTarget DrawReceivedPicture(state::ReceiveState& receive, std::span<const uint8_t> planes,
                                  int32_t width, int32_t height) {
  BITMAPINFOHEADER header = PictureHeaderI420(width, height);
  // DrawDibDraw reads as many bytes as the header says: never more than the picture holds.
  if (header.biSizeImage == 0 || planes.size() < header.biSizeImage) {
    LetGoOfPlanes(receive, true, true);
    return PictureTarget::kNone;
  }
  if (receive.m_bFullScreen && receive.m_pFullScreenDlg != nullptr) {
    LetGoOfPlanes(receive, true, false);
    receive.m_pFullScreenDlg->DrawFrame(planes, width, height);
    return PictureTarget::kFullScreen;
  }
  LetGoOfPlanes(receive, false, true);
  // Given back when the window went: a destroyed window is never drawn into.
  if (receive.m_hDrawDC == nullptr) {
    LetGoOfPlanes(receive, true, false);
    return PictureTarget::kNone;
  }
  const RECT& rc = receive.m_rcDraw;
  // The decoder writes its next picture into its other planes, and these are drawn from until
  // this handle's next call.
  DrawDibDraw(receive.m_hDrawDib, receive.m_hDrawDC, rc.left, rc.top, rc.right, rc.bottom, &header,
              const_cast<uint8_t*>(planes.data()), 0, 0, width, height, DDF_BITS_KEPT);
  return PictureTarget::kWindow;
}

}  // namespace display
