// The picture size that received video announces: its key frames carry the stream's
// video-object-layer header, which gives the width and height. The one place where the host
// looks into the MPEG-4 bitstream, through the codec's header reader.
//
// StreamSizeWatcher learns it from every frame a receiving control assembles, decoded or
// not, so that the receiver can be set to the size that arrives instead of being told it.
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
  // Watches the frames that the receiving control in window assembles, until it goes.
  explicit StreamSizeWatcher(HWND window);
  ~StreamSizeWatcher();
  StreamSizeWatcher(const StreamSizeWatcher&) = delete;
  StreamSizeWatcher& operator=(const StreamSizeWatcher&) = delete;

  // The size the latest key frame that gave one announced.
  std::optional<FrameSize> latest() const;

 private:
  void Take(const platform::CompletedStreamFrame& frame);

  mutable std::mutex mutex_;
  std::optional<FrameSize> latest_;
  platform::StreamFrameObserverId id_ = 0;
};

}  // namespace host
