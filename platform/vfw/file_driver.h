// The "file:PATH" capture driver, over a YUV4MPEG2 stream of any size, 4:2:0, 4:2:2 or
// 4:4:4, cut to the set size's aspect, scaled and converted to its depth, bottom-up
// (PictureConverter).
//
// A regular file plays in a loop; one it cannot read or parse (or one without a single
// whole picture) does not open. Anything else — a pipe, a FIFO, a character device, and
// "-" for standard input — plays live, at the pace its pictures arrive: a reader thread
// keeps the newest whole picture, and each ReadFrame hands over a picture not handed over
// before, waiting a little for one, so a source faster than the capture period loses its
// older pictures instead of falling behind. The reader takes pictures no faster than the
// stream header's frame rate, so a file piped in as fast as it can be read plays at its
// own pace rather than as a time lapse. A live source opens once its stream header
// has arrived (within kHeaderWait), and not when it is a terminal. Standard input is read
// by one reader for the whole process, so opening "-" again goes on where the stream is.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "platform/vfw/capture_driver.h"
#include "platform/vfw/picture_converter.h"
#include "platform/vfw/y4m.h"

namespace platform::capture {

class LiveY4mSource;

class FileDriver final : public CaptureDriver {
 public:
  static constexpr std::chrono::seconds kHeaderWait{10};
  // How long ReadFrame waits for a new picture of a live source before giving up for
  // this frame.
  static constexpr std::chrono::milliseconds kPictureWait{250};

  // Null when the file cannot be opened or parsed.
  static std::unique_ptr<FileDriver> Open(const std::string& path);
  ~FileDriver() override;

  FrameFormat Format() const override { return format_; }
  bool SetFormat(const FrameFormat& format) override;
  bool ReadFrame(std::span<uint8_t> frame) override;

  // Whole pictures of a regular file; 0 for a live source.
  size_t PictureCount() const { return pictureOffsets_.size(); }

 private:
  FileDriver(int fd, Y4mHeader header, std::vector<uint64_t> offsets);
  FileDriver(std::shared_ptr<LiveY4mSource> live, Y4mHeader header);

  int fd_ = -1;  // a regular file's; -1 for a live source
  std::shared_ptr<LiveY4mSource> live_;
  uint64_t lastPicture_ = 0;  // number of the live picture handed over last
  Y4mHeader header_;
  FrameFormat format_;
  std::vector<uint64_t> pictureOffsets_;  // file offset of each whole picture's bytes
  size_t next_ = 0;
  std::vector<uint8_t> picture_;
  PictureConverter converter_;
};

}  // namespace platform::capture
