// What sending keeps of one period of sending, beside the process-wide sending state: the
// picture the buffers were sized for and the gate that a frame in progress holds.
//
// Threads. The window thread writes the fields under the gate while bSending is 0; the
// capture thread reads them under the gate after it has seen bSending at 1. Stopping takes
// the gate after bSending is cleared and before anything is released, so a frame that
// passed the test before the flag was cleared has returned by then, on whichever capture
// window it was delivered; the capture layer's own wait covers only the calling control's
// window.
#pragma once

#include <mutex>
#include <optional>

#include "platform/win/types.h"

namespace state {

struct SendSession {
  std::mutex
      gate;  // held by the pipeline for each frame, by start and stop while they change things

  // Fixed when sending starts (guarded by gate).
  int width = 0;
  int height = 0;
  bool bUseRGB16 = false;

  // Capture thread, under the gate: the preview's drawing handle, opened by the first frame
  // and closed when sending stops, so its set-up is kept from frame to frame.
  HDRAWDIB hPreviewDib = nullptr;

  // Capture thread, under the gate: the tick at which the last frame went to the encoder, so
  // rate control is told the time each frame stands for; none at the start of a session.
  std::optional<DWORD> lastEncodeTick;
};

}  // namespace state
