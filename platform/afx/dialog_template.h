// Dialog templates as data: a dialog's frame, font and controls in dialog units, from
// which CDialog builds its windows. Templates are constant tables that live for the
// whole process (module resources), so the dialog keeps a pointer, never a copy.
#pragma once

#include <cstddef>

#include "platform/win/types.h"

// Dialog and control styles used by templates.
#define DS_MODALFRAME 0x80L
#define DS_SETFONT 0x40L
#define SS_LEFT 0x00000000L
#define SS_CENTER 0x00000001L
#define SS_RIGHT 0x00000002L
#define SS_BLACKRECT 0x00000004L
#define SS_BLACKFRAME 0x00000007L
#define SS_TYPEMASK 0x0000001FL
#define SS_NOTIFY 0x00000100L
#define SS_SUNKEN 0x00001000L
#define BS_PUSHBUTTON 0x00000000L
#define BS_DEFPUSHBUTTON 0x00000001L
#define BS_TYPEMASK 0x0000000FL

// Control id of items that are never addressed (separators, labels).
#define IDC_STATIC (-1)

namespace platform {

struct DialogItemTemplate {
  const char* className;  // "STATIC", "BUTTON" or any registered class
  const char* text;       // ANSI (GB2312)
  int id;
  DWORD style;  // WS_CHILD | WS_VISIBLE are implied
  DWORD exStyle;
  short x, y, cx, cy;  // dialog units
};

struct DialogTemplate {
  DWORD style;
  DWORD exStyle;
  short x, y, cx, cy;  // dialog units; x, y relative to the owner (screen without one)
  const char* caption;
  const char* fontFace;
  WORD pointSize;
  const DialogItemTemplate* items;
  size_t itemCount;
};

}  // namespace platform
