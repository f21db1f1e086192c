// The About box: dialog template 1 with the product and version lines drawn in red.
// Every control holds one by value (m_dlgAbout) and runs it modally from AboutBox.
#pragma once

#include "platform/afx/dialog.h"

class CAboutDialog : public CDialog {
 public:
  enum { IDD = 1 };

  // Template 1; parent may be null (no owner), as the control builds it.
  explicit CAboutDialog(HWND parent = nullptr);

 protected:
  // The framework's brush; the text of controls 204 and 205 in red (0x000000FF).
  HBRUSH OnCtlColor(HDC hdc, HWND hwndCtl, UINT nCtlColor) override;
};
