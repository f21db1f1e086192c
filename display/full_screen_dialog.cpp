/*
 * Keeps two handles with different lifetimes: the DrawDib handle spans the object, while the
 * device context spans the window, from WM_CREATE to WM_DESTROY. DrawFrame needs the window and
 * its context, so a picture that arrives outside that span is dropped. Keys pass
 * PreTranslateMessage before they can reach WindowProc.
 */
#include "display/full_screen_dialog.h"

#include "display/picture_header.h"
#include "platform/gdi/gdi.h"
#include "platform/vfw/drawdib.h"
#include "platform/win/window.h"

CFullScreenDialog::CFullScreenDialog() : CDialog(&dialogs::FullScreenDialogTemplate(), nullptr) {
  m_hDrawDib = DrawDibOpen();
}

CFullScreenDialog::~CFullScreenDialog() {
  if (m_hDrawDib != nullptr) DrawDibClose(m_hDrawDib);
  m_hDrawDib = nullptr;
}

void CFullScreenDialog::OnCreated() {
  const int width = GetSystemMetrics(SM_CXSCREEN);
  const int height = GetSystemMetrics(SM_CYSCREEN);
  SetWindowPos(m_hWnd, HWND_TOP, 0, 0, width, height, SWP_SHOWWINDOW);
  // Painted now, as a window being shown is erased at once: the hint written next stays
  // until a picture is drawn over it.
  UpdateWindow(m_hWnd);
  m_hViewDC = GetDC(m_hWnd);
  if (m_hViewDC != nullptr) {
    // The size less 1 leaves out the terminating zero: 18 characters are written.
    TextOutA(m_hViewDC, 0, 0, kHintText, static_cast<int>(sizeof kHintText - 1));
  }
}

void CFullScreenDialog::DrawFrame(std::span<const BYTE> pPlanes, int32_t width, int32_t height) {
  if (m_hWnd == nullptr || m_hViewDC == nullptr) return;
  BITMAPINFOHEADER header = display::PictureHeaderI420(width, height);
  // A 176 x 144 picture needs 38016 bytes; a shorter span is refused, because the draw reads as
  // many bytes as the header states.
  if (header.biSizeImage == 0 || pPlanes.size() < header.biSizeImage) return;
  DrawDibDraw(m_hDrawDib, m_hViewDC, 0, 0, GetSystemMetrics(SM_CXSCREEN),
              GetSystemMetrics(SM_CYSCREEN), &header, const_cast<BYTE*>(pPlanes.data()), 0, 0,
              width, height, DDF_BITS_KEPT);
}

BOOL CFullScreenDialog::PreTranslateMessage(MSG* msg) {
  // TRUE marks the message as handled, so it is neither dispatched nor turned into a press of the
  // default button.
  if (msg != nullptr && msg->message == WM_KEYDOWN && msg->wParam == VK_RETURN) return TRUE;
  return CDialog::PreTranslateMessage(msg);
}

void CFullScreenDialog::OnCancel() {
  EndDialog(0);
}

LRESULT CFullScreenDialog::WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_CREATE: {
      // The base goes first; -1 abandons the creation, and OnCreated must not run then.
      if (CDialog::WindowProc(msg, wParam, lParam) == -1) return -1;
      OnCreated();
      return 0;
    }
    case WM_KEYDOWN:
      if (wParam == VK_ESCAPE) EndDialog(0);
      return CDialog::WindowProc(msg, wParam, lParam);
    case WM_DESTROY:
      // Released while m_hWnd still names the window; the null then makes DrawFrame return early.
      if (m_hViewDC != nullptr) ReleaseDC(m_hWnd, m_hViewDC);
      m_hViewDC = nullptr;
      return CDialog::WindowProc(msg, wParam, lParam);
    default:
      return CDialog::WindowProc(msg, wParam, lParam);
  }
}
