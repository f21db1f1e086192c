// The STATIC and BUTTON window classes that dialogs build their controls from, and the
// colour and face helpers the dialog class shares with them.
//
// STATIC: text left, centred or right (SS_LEFT/SS_CENTER/SS_RIGHT), black rectangle or
// frame (SS_BLACKRECT/SS_BLACKFRAME), sunken edge (SS_SUNKEN). Its parent chooses the
// background brush and may set the text colour through WM_CTLCOLORSTATIC.
// BUTTON: push button (BS_PUSHBUTTON) or default push button (BS_DEFPUSHBUTTON, a heavier
// border) that sends WM_COMMAND(MAKEWPARAM(id, BN_CLICKED), hwnd) to its parent when
// clicked with the mouse (button down then up inside it), by BM_CLICK, or by the space
// key while it has the focus.
#pragma once

#include "platform/win/types.h"

namespace platform {

// Registers "STATIC" and "BUTTON" once per process.
void RegisterDialogControlClasses();
bool IsButtonClass(const char* className);
bool IsStaticClass(const char* className);

// The framework's control colours: the dialog face as background colour and brush
// (created on first use into faceBrush, which the caller owns).
HBRUSH DefaultControlColor(HDC hdc, HWND hwndCtl, UINT nCtlColor, HBRUSH& faceBrush);
// Fills a dialog's client area with the brush its WM_CTLCOLORDLG chooses.
void PaintDialogFace(HWND dialog, HBRUSH& faceBrush);
void ReleaseFaceBrush(HBRUSH& faceBrush);

}  // namespace platform
