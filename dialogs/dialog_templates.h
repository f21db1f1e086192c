// The module's dialog templates: 1, the About box, and 202, the full-screen view.
// Constant data for the life of the process.
#pragma once

#include "platform/afx/dialog_template.h"

#define IDD_ABOUTBOX_VELMORA 1
#define IDD_FULLSCREEN 202
#define IDC_ABOUT_PRODUCT 204
#define IDC_ABOUT_VERSION 205

namespace dialogs {

const platform::DialogTemplate& AboutDialogTemplate();
const platform::DialogTemplate& FullScreenDialogTemplate();

}  // namespace dialogs
