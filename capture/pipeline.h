// The frame pipeline: the callback that the capture driver calls for every captured frame
// while sending runs. Per frame taken: throttle to the send frame rate, copy into the frame
// buffer, paint the local picture, burn in the user's name, turn 16-bit frames upside down,
// and hand the frame to the sender. Everything it uses is process-wide.
#pragma once

#include "platform/vfw/capture.h"
#include "platform/win/types.h"

namespace capture {

// The CAPVIDEOCALLBACK registered while sending; runs on the capture thread, always TRUE.
// A frame without VHDR_DONE, any frame while bSending is 0, a frame skipped by the throttle
// and a frame that is not one whole picture of the size sending started with change
// nothing.
LRESULT CALLBACK VideoStreamCallback(HWND hwnd, LPVIDEOHDR hdr);

}  // namespace capture
