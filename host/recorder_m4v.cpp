// FILE.m4v: the frames appended as received, each in one write.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "host/recorder_file.h"

namespace host {
namespace {

class ElementaryStream final : public RecordingFile {
 public:
  explicit ElementaryStream(int fd) : fd_(fd) {}
  ~ElementaryStream() override {
    if (fd_ >= 0) close(fd_);
  }

  std::string Write(std::span<const uint8_t> frame, bool, int64_t) override {
    // write may take only part of a frame, so each round drops the bytes taken and goes on with
    // the rest. An empty frame writes nothing and succeeds.
    while (!frame.empty()) {
      const ssize_t n = write(fd_, frame.data(), frame.size());
      if (n < 0) {
        // The interrupted call took no bytes, so the same span is tried again.
        if (errno == EINTR) continue;
        return std::strerror(errno);
      }
      frame = frame.subspan(static_cast<size_t>(n));
    }
    return {};
  }

  std::string Close() override {
    const int fd = fd_;
    // Forgotten before the close, so that a second Close returns an empty string and the
    // destructor does not close the same descriptor number again.
    fd_ = -1;
    return fd >= 0 && close(fd) != 0 ? std::strerror(errno) : std::string();
  }

 private:
  int fd_;
};

}  // namespace

std::unique_ptr<RecordingFile> OpenElementaryStream(const std::string& path, std::string* why) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) {
    *why = std::strerror(errno);
    return nullptr;
  }
  return std::make_unique<ElementaryStream>(fd);
}

}  // namespace host
