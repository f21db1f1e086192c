// The About box.
#include "dialogs/about_dialog.h"

#include "dialogs/dialog_templates.h"
#include "platform/gdi/gdi.h"

CAboutDialog::CAboutDialog(HWND parent) : CDialog(&dialogs::AboutDialogTemplate(), parent) {}

HBRUSH CAboutDialog::OnCtlColor(HDC hdc, HWND hwndCtl, UINT nCtlColor) {
  HBRUSH brush = CDialog::OnCtlColor(hdc, hwndCtl, nCtlColor);
  // A null hwndCtl becomes id 0, which is neither 204 nor 205, so the text colour the base class
  // left in hdc stays.
  const int id = hwndCtl != nullptr ? GetDlgCtrlID(hwndCtl) : 0;
  if (id == IDC_ABOUT_PRODUCT || id == IDC_ABOUT_VERSION) SetTextColor(hdc, RGB(255, 0, 0));
  return brush;
}
