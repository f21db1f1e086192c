// Starting and stopping the sending of live video, on the window thread. The control
// keeps the guards and the flag: it calls StartSending while bSending is 0 and sets the
// flag when StartSending returns TRUE; it clears the flag before FinishSending.
#pragma once

#include "platform/win/types.h"

class CVelmoraCtrl;

namespace capture {

// The two waits of stopping, in milliseconds.
inline constexpr DWORD kStopWaitMs = 200;

// Obtains the frame and packet buffers, sized for the picture in force now (the
// "Memory is run out !!!" box if they cannot be had), fixes the timestamp step, opens the
// send socket from the control's local address when none is open (the control then owns
// it), creates the encoder, registers the pipeline with the control's capture window and
// starts streaming. FALSE, with both buffers released, when a buffer or the encoder cannot
// be had.
BOOL StartSending(CVelmoraCtrl& ctrl);

// After bSending has been cleared: aborts and stops the control's capture, waits, removes
// the pipeline, waits again, waits for any frame still in the pipeline on any capture
// window, then destroys the encoder and releases the buffers.
void FinishSending(CVelmoraCtrl& ctrl);

}  // namespace capture
