// CFullScreenDialog: the full-screen view of a receiving control. A dialog on template 202
// without a parent that covers the whole screen at the top of the z-order, shows the hint
// "Press ESC to quit." until the first picture is drawn over it, and ends with 0 on Escape;
// Enter does not end it. While ShowFullScreen runs it modally, the receiver draws every
// decoded picture into it with DrawFrame, from the decoder's planes, stretched over the screen.
//
// On a display the platform shows the dialog's window as its full-screen window; headless it
// is a window of the screen's size whose surface a test can read.
//
// Window thread only. The drawing handle lives as long as the object; the window, and the
// device context the pictures are drawn through, only while DoModal runs.
#pragma once

#include <cstdint>
#include <span>

#include "dialogs/dialog_templates.h"
#include "platform/afx/dialog.h"
#include "platform/win/types.h"

class CFullScreenDialog : public CDialog {
 public:
  enum { IDD = IDD_FULLSCREEN };

  static constexpr char kHintText[] = "Press ESC to quit.";

  // Template 202, no parent window; opens the drawing handle.
  CFullScreenDialog();
  // Closes the drawing handle (the base destroys a window still open).
  ~CFullScreenDialog() override;

  // Draws a planar 4:2:0 picture of width x height (display::PictureHeaderI420's layout, the
  // decoder's planes) stretched to (0, 0, screen width, screen height). Nothing while the
  // view has no window, or when pPlanes is shorter than such a picture. The planes stay
  // unchanged until the handle's next call (DDF_BITS_KEPT).
  void DrawFrame(std::span<const BYTE> pPlanes, int32_t width, int32_t height);

  HDRAWDIB GetDrawHandle() const { return m_hDrawDib; }

 protected:
  // A key-down of Enter is swallowed, so Enter does not end the view.
  BOOL PreTranslateMessage(MSG* msg) override;
  // Escape reaches a dialog as IDCANCEL through its keyboard handling; the view ends with 0
  // whichever way it comes.
  void OnCancel() override;
  LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override;

 private:
  // After the default creation: covers the screen, shows itself and writes the hint.
  void OnCreated();

  HDRAWDIB m_hDrawDib = nullptr;
  // The view window's context, taken when it is created and given back when it goes, so
  // that drawing a picture allocates nothing.
  HDC m_hViewDC = nullptr;
};
