/*
 * Builds a fixed dialog template in code, fills in the question when the dialog opens, and turns
 * the way it closes into a yes or no.
 */
#include "host/html/permission_dialog.h"

#include <iterator>

#include "platform/afx/dialog.h"
#include "platform/win/codepage.h"
#include "platform/win/msgbox.h"

namespace host::html {
namespace {

// clang-format off
constexpr platform::DialogItemTemplate kItems[] = {
  // class     text     id             style                            ex  x    y   cx   cy
  {"STATIC", "",      kQuestionText, SS_LEFT,                         0,  7,   7, 236, 24},
  {"BUTTON", "Allow", kAllowButton,  BS_PUSHBUTTON | WS_TABSTOP,      0, 152, 36,  44, 14},
  {"BUTTON", "Block", kBlockButton,  BS_DEFPUSHBUTTON | WS_TABSTOP,   0, 200, 36,  44, 14},
};
// clang-format on

constexpr platform::DialogTemplate kTemplate = {
    DS_MODALFRAME | DS_SETFONT | WS_POPUP | WS_CAPTION | WS_SYSMENU,
    0,
    40,
    40,
    251,
    57,
    kPermissionCaption,
    "MS Sans Serif",
    8,
    kItems,
    std::size(kItems),
};

class PermissionDialog final : public CDialog {
 public:
  // The question is held as a member because the control that shows it exists only once the dialog
  // is being initialised.
  PermissionDialog(HWND owner, std::string ansiQuestion)
      : CDialog(&kTemplate, owner), question_(std::move(ansiQuestion)) {}

  BOOL OnInitDialog() override {
    CDialog::OnInitDialog();
    if (HWND text = GetDlgItem(kQuestionText)) SetWindowTextA(text, question_.c_str());
    return TRUE;
  }

  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override {
    // Only a click on Allow ends with IDOK here; Block carries the id of IDCANCEL and goes to the
    // base class.
    if (LOWORD(wParam) == kAllowButton && HIWORD(wParam) == BN_CLICKED) {
      EndDialog(IDOK);
      return TRUE;
    }
    return CDialog::OnCommand(wParam, lParam);
  }

 private:
  std::string question_;
};

}  // namespace

bool AskPermission(HWND owner, const std::string& utf8Question) {
  PermissionDialog dialog(owner, platform::Utf8ToAnsi(utf8Question));
  // Any result other than IDOK counts as a refusal, including a dialog that could not be shown.
  return dialog.DoModal() == IDOK;
}

}  // namespace host::html
