// Observability of received video: a host learns of every frame that a receiver of the
// process has reassembled (to record the stream, say) without seeing the receiver. Any
// number of observers may listen, each to one control's window or to every receiver of the
// process. The receiver calls NotifyStreamFrameCompleted once per complete frame, on its own
// thread.
#pragma once

#include <cstdint>
#include <functional>
#include <span>

#include "platform/win/types.h"

namespace platform {

struct CompletedStreamFrame {
  // The encoded frame as reassembled: a view into the receiver's buffer, valid only during
  // the call.
  std::span<const uint8_t> bytes;
  bool keyFrame = false;  // the marker its datagrams carried
  HWND window = nullptr;  // the receiving control's window
};

// Called on the receiving thread with each frame completed. It must not block for long: the
// receiver's window thread waits for it.
using StreamFrameObserver = std::function<void(const CompletedStreamFrame& frame)>;

using StreamFrameObserverId = uint64_t;

// Adds an observer of the receiver of window, or of every receiver when window is null.
// Returns its id (never 0), or 0 for an empty function. An observer removed while a
// notification is calling it may still see that one frame.
StreamFrameObserverId AddStreamFrameObserver(HWND window, StreamFrameObserver observer);

// Removes the observer; an unknown id is ignored.
void RemoveStreamFrameObserver(StreamFrameObserverId id);

// Tells the observers of window and of every receiver that a frame completed. Without an
// observer it is one atomic load; with some it allocates nothing.
void NotifyStreamFrameCompleted(HWND window, std::span<const uint8_t> bytes, bool keyFrame);

// Frames as they come whole out of assembly, before any decoding: every one the receiver
// of window assembles, of whatever size (from the source it keeps to, once it keeps to
// one). A host learns from them the picture size a stream announces, which the frames
// above cannot tell it while the receiver is set to another size. Same rules as above;
// RemoveStreamFrameObserver removes these too.
StreamFrameObserverId AddAssembledFrameObserver(HWND window, StreamFrameObserver observer);
void NotifyStreamFrameAssembled(HWND window, std::span<const uint8_t> bytes, bool keyFrame);

}  // namespace platform
