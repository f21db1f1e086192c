// The "file:PATH" capture driver: plays a YUV4MPEG2 4:2:0 file in a loop, converted to
// the set depth, bottom-up. It takes only the file's own size; a file it cannot read or
// parse (or one without a single whole picture) does not open.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/vfw/capture_driver.h"
#include "platform/vfw/y4m.h"

namespace platform::capture {

class FileDriver final : public CaptureDriver {
 public:
  // Null when the file cannot be opened or parsed.
  static std::unique_ptr<FileDriver> Open(const std::string& path);
  ~FileDriver() override;

  FrameFormat Format() const override { return format_; }
  bool SetFormat(const FrameFormat& format) override;
  bool ReadFrame(std::span<uint8_t> frame) override;

  size_t PictureCount() const { return pictureOffsets_.size(); }

 private:
  FileDriver(int fd, Y4mHeader header, std::vector<uint64_t> offsets);

  int fd_;
  Y4mHeader header_;
  FrameFormat format_;
  std::vector<uint64_t> pictureOffsets_;  // file offset of each whole picture's bytes
  size_t next_ = 0;
  std::vector<uint8_t> picture_;
};

}  // namespace platform::capture
