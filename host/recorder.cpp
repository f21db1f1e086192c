#include "host/recorder.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace host {
namespace {

// Writes all of bytes; errno is left from the failure when it returns false.
bool WriteAll(int fd, std::span<const uint8_t> bytes) {
  while (!bytes.empty()) {
    const ssize_t n = write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes = bytes.subspan(static_cast<size_t>(n));
  }
  return true;
}

}  // namespace

void AddRecordOption(OptionParser& parser, std::string* path) {
  parser.Value("record", "FILE.m4v",
               "append every frame received there, from the first key frame on, as an MPEG-4 "
               "visual elementary stream (ffplay and VLC play it)",
               "none", StoreText(path));
}

void AddSentRecordOption(OptionParser& parser, std::string* path) {
  parser.Value("record", "FILE.m4v",
               "append every frame sent there, as encoded, as an MPEG-4 visual elementary "
               "stream (ffplay and VLC play it)",
               "none", StoreText(path));
}

bool CarriesStreamHeaders(std::span<const uint8_t> frame) {
  for (size_t i = 0; i + 3 < frame.size(); ++i) {
    if (frame[i] == 0 && frame[i + 1] == 0 && frame[i + 2] == 1 && (frame[i + 3] & 0xF0) == 0x20)
      return true;
  }
  return false;
}

std::unique_ptr<Recorder> Recorder::Open(const std::string& path, std::string* why, Frames frames) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) {
    *why = std::strerror(errno);
    return nullptr;
  }
  return std::unique_ptr<Recorder>(new Recorder(path, fd, frames));
}

Recorder::Recorder(std::string path, int fd, Frames frames)
    : path_(std::move(path)), fd_(fd), frames_(frames) {
  auto take = [this](const platform::CompletedStreamFrame& f) { Take(f.bytes, f.keyFrame); };
  observer_ = frames_ == Frames::kSent ? platform::AddSentFrameObserver(take)
                                       : platform::AddStreamFrameObserver(nullptr, take);
}

Recorder::~Recorder() {
  if (frames_ == Frames::kSent) {
    platform::RemoveSentFrameObserver(observer_);
  } else {
    platform::RemoveStreamFrameObserver(observer_);
  }
  std::lock_guard lock(mutex_);
  if (fd_ >= 0) close(fd_);
}

void Recorder::Take(std::span<const uint8_t> frame, bool keyFrame) {
  // A KeepAlivePacket can complete a frame of no bytes at a receiver; it holds no picture.
  if (frame.empty()) return;
  completed_.fetch_add(1);
  std::lock_guard lock(mutex_);
  if (fd_ < 0 || !error_.empty()) return;
  // A player needs the picture size before the first picture, and a key frame to start on.
  if (!started_ && !(keyFrame && CarriesStreamHeaders(frame))) return;
  started_ = true;
  if (!WriteAll(fd_, frame)) {
    error_ = std::strerror(errno);
    return;
  }
  recorded_.fetch_add(1);
  bytes_.fetch_add(frame.size());
}

bool Recorder::Finish(std::string* why) {
  std::lock_guard lock(mutex_);
  if (fd_ >= 0) {
    if (close(fd_) != 0 && error_.empty()) error_ = std::strerror(errno);
    fd_ = -1;
  }
  if (error_.empty()) return true;
  *why = error_;
  return false;
}

bool FinishRecording(Recorder* recorder, const Console& console) {
  if (recorder == nullptr) return true;
  std::string why;
  if (!recorder->Finish(&why)) {
    console.Say("cannot write the recording %s: %s", recorder->path().c_str(), why.c_str());
    return false;
  }
  if (recorder->framesRecorded() == 0) {
    console.Say("nothing was recorded to %s: no key frame with the stream's headers arrived",
                recorder->path().c_str());
    return false;
  }
  return true;
}

Json Recorder::Summary() const {
  Json j;
  j["file"] = path_;
  j["frames_completed"] = framesCompleted();
  j["frames_recorded"] = framesRecorded();
  j["bytes_recorded"] = bytesRecorded();
  return j;
}

}  // namespace host
