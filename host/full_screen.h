// The full-screen view of a receiving control, from the host's side. ShowFullScreen shows
// it as a window without a parent beside the page and runs it modally until Escape; the
// host finds it to take its picture and ends it as a user does, with Escape.
#pragma once

#include "host/page.h"
#include "platform/win/types.h"

namespace host {

// The view shown beside page; null when none is.
HWND FindFullScreenView(const Page& page);

// Presses Escape on the view, which ends it; nothing for a null handle.
void PressEscape(HWND view);

}  // namespace host
