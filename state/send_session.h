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

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/observe/window_counters.h"
#include "platform/win/types.h"
#include "state/sized_buffer.h"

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

  // Loss repair, fixed when sending starts (guarded by gate): parity overhead in percent (0:
  // none) and whether key-frame requests are answered.
  int32_t repairOverhead = 0;
  bool answerRequests = false;
  // Capture thread, under the gate: a parity datagram being written (or a datagram read off
  // the send socket), the CRC-32 of each piece of the frame being sent.
  SizedBuffer repairDatagram;
  std::vector<uint32_t> pieceChecks;
  // Capture thread, under the gate: a key frame is owed to a request, and when the last
  // forced one went to the encoder.
  bool keyFrameRequested = false;
  std::optional<DWORD> lastForcedKeyTick;

  // What the sender counts (sending/send_counts.h); none: nothing counted. Set on the window
  // thread while bSending is 0; a host reads it from any thread.
  std::shared_ptr<platform::CounterSet> counts;
};

}  // namespace state
