/*
 * Remembers the picture size last announced to one window: the observer hands each assembled frame
 * to Take, which reads key frames through AnnouncedPictureSize and stores the result under the
 * mutex that latest() also takes.
 */
#include "host/stream_size.h"

#include "codec/vol_header.h"

namespace host {

std::optional<FrameSize> AnnouncedPictureSize(std::span<const uint8_t> frame) {
  const codec::VolScan scan = codec::ScanVolHeaders(frame);
  if (!scan.info || scan.info->width <= 0 || scan.info->height <= 0) return std::nullopt;
  return FrameSize{scan.info->width, scan.info->height};
}

StreamSizeWatcher::StreamSizeWatcher(HWND window) {
  id_ = platform::AddAssembledFrameObserver(
      window, [this](const platform::CompletedStreamFrame& frame) { Take(frame); });
}

StreamSizeWatcher::~StreamSizeWatcher() {
  // The observer's callback holds this, so it must not outlive the object.
  platform::RemoveStreamFrameObserver(id_);
}

void StreamSizeWatcher::Take(const platform::CompletedStreamFrame& frame) {
  // Only a key frame starts a stream; a P frame that looks like a header is none.
  if (!frame.keyFrame) return;
  // A key frame without a usable size leaves the earlier one in place.
  if (const auto size = AnnouncedPictureSize(frame.bytes)) {
    std::lock_guard lock(mutex_);
    latest_ = size;
  }
}

std::optional<FrameSize> StreamSizeWatcher::latest() const {
  std::lock_guard lock(mutex_);
  return latest_;
}

}  // namespace host
