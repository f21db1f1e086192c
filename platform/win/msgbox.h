// Message boxes. The host installs a handler (a test records the calls); the default
// writes caption and text, converted to UTF-8, to standard error and answers IDOK.
#pragma once

#include <functional>

#include "platform/win/types.h"

#define MB_OK 0x00000000L
#define MB_OKCANCEL 0x00000001L
#define MB_YESNO 0x00000004L
#define MB_ICONHAND 0x00000010L
#define MB_ICONERROR MB_ICONHAND
#define MB_ICONQUESTION 0x00000020L
#define MB_ICONWARNING 0x00000030L
#define MB_ICONINFORMATION 0x00000040L

#define IDOK 1
#define IDCANCEL 2
#define IDYES 6
#define IDNO 7

// text and caption are ANSI (GB2312) bytes, handed over unconverted.
int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type);

namespace platform {

using MessageBoxHandler =
    std::function<int(HWND owner, const char* text, const char* caption, UINT type)>;

// Installs the handler for every later MessageBoxA of the process; an empty function
// restores the default. Returns the previous handler.
MessageBoxHandler SetMessageBoxHandler(MessageBoxHandler handler);

}  // namespace platform
