// The framework's dialog class: builds a dialog window and its controls from a template,
// maps dialog units to pixels from the dialog font's metrics, and runs the dialog
// modally in a nested message loop until EndDialog.
//
// A CDialog object outlives its window: the window exists only while DoModal runs (or
// between Create and DestroyWindow for a modeless use). Everything runs on the thread
// that calls DoModal.
#pragma once

#include <cstdint>

#include "platform/afx/dialog_template.h"
#include "platform/win/types.h"
#include "platform/win/window.h"

using INT_PTR = intptr_t;

// Control-colour kinds handed to OnCtlColor.
#define CTLCOLOR_BTN 3
#define CTLCOLOR_DLG 4
#define CTLCOLOR_STATIC 6

// Button notifications and messages.
#define BN_CLICKED 0
#define BM_CLICK 0x00F5
#define BM_SETSTYLE 0x00F4
// Dialog messages.
#define DM_GETDEFID (WM_USER + 0)
#define DM_SETDEFID (WM_USER + 1)
#define DC_HASDEFID 0x534B

// WM_GETDLGCODE answers.
#define DLGC_WANTALLKEYS 0x0004
#define DLGC_DEFPUSHBUTTON 0x0010
#define DLGC_UNDEFPUSHBUTTON 0x0020
#define DLGC_STATIC 0x0100
#define DLGC_BUTTON 0x2000

inline constexpr WPARAM MAKEWPARAM(WORD lo, WORD hi) {
  return static_cast<WPARAM>(static_cast<DWORD>(lo) | (static_cast<DWORD>(hi) << 16));
}

// Handles the keyboard of a dialog (Enter, Escape) for a message taken from the queue.
// Returns TRUE when the message was meant for the dialog and has been handled.
BOOL IsDialogMessageA(HWND dialog, LPMSG msg);
// Converts a rectangle in dialog units to pixels with the dialog's base units.
BOOL MapDialogRect(HWND dialog, LPRECT rect);
// Ends a modal dialog built by CDialog; nResult is what DoModal returns.
BOOL EndDialog(HWND dialog, INT_PTR nResult);

class CDialog {
 public:
  // tpl must outlive the object (templates are constant module data); parent may be
  // null: the dialog is then a top-level window without owner.
  explicit CDialog(const platform::DialogTemplate* tpl, HWND parent = nullptr);
  virtual ~CDialog();
  CDialog(const CDialog&) = delete;
  CDialog& operator=(const CDialog&) = delete;

  // Builds the dialog, disables the owner, runs the nested loop until EndDialog and
  // destroys the window. Returns EndDialog's value, or -1 when the dialog cannot be
  // built or is already running. A WM_QUIT ends the dialog with IDCANCEL and is posted
  // again for the outer loop.
  virtual INT_PTR DoModal();
  // Marks the running dialog ended; the loop returns nResult once the current message
  // has been handled. FALSE when no dialog runs.
  BOOL EndDialog(INT_PTR nResult);

  HWND GetSafeHwnd() const { return m_hWnd; }
  HWND GetDlgItem(int id) const;
  void SetParentWindow(HWND parent) { m_hWndParent = parent; }
  HWND GetParentWindow() const { return m_hWndParent; }
  const platform::DialogTemplate* GetTemplate() const { return m_lpTemplate; }

  // Base units of the dialog's font (pixels per 4 horizontal / 8 vertical dialog units).
  SIZE GetBaseUnits() const { return m_baseUnits; }
  void MapDialogRect(RECT* rect) const;

  virtual BOOL OnInitDialog();
  virtual void OnOK();
  virtual void OnCancel();
  // Called for every message of the modal loop before dispatch; TRUE swallows it.
  virtual BOOL PreTranslateMessage(MSG* msg);
  // WM_CTLCOLOR*: returns the brush for the control's background and may set colours on
  // hdc. The default gives the dialog face brush with that face as background colour.
  virtual HBRUSH OnCtlColor(HDC hdc, HWND hwndCtl, UINT nCtlColor);
  // WM_COMMAND: IDOK → OnOK, IDCANCEL → OnCancel. TRUE when handled.
  virtual BOOL OnCommand(WPARAM wParam, LPARAM lParam);
  // The dialog's window procedure; overrides call the base for what they do not handle.
  virtual LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam);

  // The CDialog behind a dialog window built by this class, else null.
  static CDialog* FromHandle(HWND hwnd);

 protected:
  HWND m_hWnd = nullptr;

 private:
  friend LRESULT DialogWindowProc(HWND, UINT, WPARAM, LPARAM);
  bool CreateIndirect();
  void DestroyDialogWindow();
  int DefaultButtonId() const;

  const platform::DialogTemplate* m_lpTemplate;
  HWND m_hWndParent;
  SIZE m_baseUnits{};
  HFONT m_hFont = nullptr;
  HBRUSH m_hFaceBrush = nullptr;
  bool m_bRunning = false;
  bool m_bEnded = false;
  INT_PTR m_nResult = 0;
};
