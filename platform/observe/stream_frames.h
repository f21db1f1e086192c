// Observability of received video: a host learns of every frame that a receiver of the
// process has reassembled (to record the stream, say) without seeing the receiver. The
// receiver calls NotifyStreamFrameCompleted once per complete frame, on its own thread.
#pragma once

#include <cstdint>
#include <functional>
#include <span>

namespace platform {

struct CompletedStreamFrame {
  // The encoded frame as reassembled: a view into the receiver's buffer, valid only during
  // the call.
  std::span<const uint8_t> bytes;
  bool keyFrame = false;  // the marker its datagrams carried
};

// Called on the receiving thread with each frame completed. It must not block for long: the
// receiver's window thread waits for it. The observer in force when a frame completes is
// the one called, even when another is set meanwhile from another thread.
using StreamFrameObserver = std::function<void(const CompletedStreamFrame& frame)>;

// Installs the observer; an empty function removes it. Returns the previous observer.
StreamFrameObserver SetStreamFrameObserver(StreamFrameObserver observer);

// Tells the observer, if there is one, that a frame completed. Without an observer it is one
// atomic load; with one it allocates nothing.
void NotifyStreamFrameCompleted(std::span<const uint8_t> bytes, bool keyFrame);

}  // namespace platform
