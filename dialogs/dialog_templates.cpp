// Dialog templates 1 and 202.
#include "dialogs/dialog_templates.h"

#include <iterator>

#include "platform/afx/dialog.h"
#include "platform/win/msgbox.h"

namespace dialogs {

namespace {

// clang-format off
constexpr platform::DialogItemTemplate kAboutItems[] = {
  // class     text                        id                 style                               ex  x    y   cx   cy
  {"STATIC", "Tessovar ActiveX Control", IDC_ABOUT_PRODUCT, SS_CENTER | SS_NOTIFY,              0,  57, 17, 120, 8},
  {"STATIC", "Version 3.01",             IDC_ABOUT_VERSION, SS_CENTER | SS_NOTIFY,              0,  82, 30,  74, 8},
  {"STATIC", "",                         IDC_STATIC,        SS_BLACKFRAME | SS_SUNKEN,          0,   7, 52, 237, 1},
  {"BUTTON", "OK",                       IDOK,              BS_DEFPUSHBUTTON | WS_TABSTOP,      0, 212, 63,  32, 14},
};
// clang-format on

constexpr platform::DialogTemplate kAbout = {
    DS_MODALFRAME | DS_SETFONT | WS_POPUP | WS_CAPTION | WS_SYSMENU,
    0,
    34,
    22,
    251,
    84,
    "About Tessovar ActiveX Control",
    "MS Sans Serif",
    12,
    kAboutItems,
    std::size(kAboutItems),
};

// No caption, border or system menu; the view sizes itself to the screen on creation.
constexpr platform::DialogTemplate kFullScreen = {
    DS_SETFONT | WS_POPUP, 0, 0, 0, 187, 103, "", "System", 10, nullptr, 0,
};

}  // namespace

const platform::DialogTemplate& AboutDialogTemplate() {
  return kAbout;
}
const platform::DialogTemplate& FullScreenDialogTemplate() {
  return kFullScreen;
}

}  // namespace dialogs
