// The frame pipeline: the callback that the capture driver calls for every captured frame
// while sending runs. Per frame taken: throttle to the send frame rate, copy into the frame
// buffer, paint the local picture, burn in the user's name, turn 16-bit frames upside down,
// and hand the frame to the sender. The process-wide state it works on is the capture
// window's user data, which StartSending set.
#pragma once

#include "platform/vfw/capture.h"
#include "platform/win/types.h"

namespace sending {

// The CAPVIDEOCALLBACK registered while sending; runs on the capture thread, always TRUE.
// A frame without VHDR_DONE or without a state, any frame while bSending is 0, a frame
// skipped by the throttle and a frame that is not one whole picture of the size sending
// started with change nothing.
LRESULT CALLBACK VideoStreamCallback(HWND hwnd, LPVIDEOHDR hdr);

}  // namespace sending
