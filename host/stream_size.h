// The picture size that received video announces: its key frames carry the stream's
// video-object-layer header, which gives the width and height. The one place where the host
// looks into the MPEG-4 bitstream, through the codec's header reader.
//
// StreamSizeWatcher learns it from every frame the process's receivers complete, so that a
// receiver can be set to the size that arrives instead of being told it.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <span>

#include "platform/observe/stream_frames.h"

namespace host {

struct FrameSize {
  int width = 0;
  int height = 0;
  bool operator==(const FrameSize&) const = default;
};

// The size that a frame's video-object-layer headers give, when it has one and they agree.
std::optional<FrameSize> AnnouncedPictureSize(std::span<const uint8_t> frame);

class StreamSizeWatcher {
 public:
  // Observes completed frames from now on, handing each to the observer it replaces too;
  // the destructor puts that one back. Make it after anything it replaces, and end it
  // first.
  StreamSizeWatcher();
  ~StreamSizeWatcher();
  StreamSizeWatcher(const StreamSizeWatcher&) = delete;
  StreamSizeWatcher& operator=(const StreamSizeWatcher&) = delete;

  // The size the latest key frame that gave one announced.
  std::optional<FrameSize> latest() const;

 private:
  void Take(const platform::CompletedStreamFrame& frame);

  mutable std::mutex mutex_;
  std::optional<FrameSize> latest_;
  platform::StreamFrameObserver previous_;
};

}  // namespace host
