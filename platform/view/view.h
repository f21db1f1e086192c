// The on-screen view and snapshots of windows.
//
// Windows are headless by default: they draw into their surfaces and nothing shows. A
// host that wants to see them calls EnableOnScreenView(); with DISPLAY set and an X
// server that answers, every visible top-level window is then shown as an X11 window kept
// up to date with its surface and its children (MIT-SHM where the server offers it).
// Keys reach the window as WM_KEYDOWN/WM_KEYUP, a resize by the user as MoveWindow (so
// WM_SIZE), closing as WM_CLOSE, all posted to the window's thread. A WS_POPUP window
// covering the screen is shown as an override-redirect window of the display's size.
#pragma once

#include <optional>

#include "platform/win/types.h"
#include "platform/win/window.h"

namespace platform {

// Turns the view on; false (and everything stays headless) without DISPLAY, when the
// server cannot be reached or its visual is not 24-bit true colour. While on, the
// virtual screen size is the display's.
bool EnableOnScreenView();
// Closes every X window and the connection; windows go on headless.
void DisableOnScreenView();
bool OnScreenViewActive();
// The X window that shows hwnd, 0 when none does (for tests).
unsigned long OnScreenWindowId(HWND hwnd);

// The window's surface with its visible children drawn over it at their places,
// recursively, in creation order. Empty for a handle that names no window.
SurfaceCopy ComposeWindow(HWND hwnd);

// Writes ComposeWindow(hwnd) as an 8-bit RGB PNG file; false when the window does not
// exist or the file cannot be written.
bool WriteWindowPng(HWND hwnd, const char* path);

// The virtual key of an X keysym; nothing for keys the control has no use for.
std::optional<UINT> VirtualKeyFromKeysym(unsigned long keysym);

}  // namespace platform
