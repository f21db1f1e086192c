#include "platform/vfw/file_driver.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string_view>

namespace platform::capture {
namespace {

constexpr size_t kMaxLine = 4096;

// Reads a '\n'-terminated line at offset; nothing when there is none within kMaxLine.
std::optional<std::string> ReadLine(int fd, uint64_t offset) {
  std::string line;
  char buffer[256];
  while (line.size() < kMaxLine) {
    const ssize_t n = pread(fd, buffer, sizeof buffer, static_cast<off_t>(offset + line.size()));
    if (n <= 0) return std::nullopt;
    const std::string_view chunk(buffer, static_cast<size_t>(n));
    const size_t nl = chunk.find('\n');
    if (nl != std::string_view::npos) {
      line.append(chunk.substr(0, nl));
      return line.size() <= kMaxLine ? std::optional(line) : std::nullopt;
    }
    line.append(chunk);
  }
  return std::nullopt;
}

bool ReadExactly(int fd, uint64_t offset, std::span<uint8_t> out) {
  size_t done = 0;
  while (done < out.size()) {
    const ssize_t n =
        pread(fd, out.data() + done, out.size() - done, static_cast<off_t>(offset + done));
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

std::unique_ptr<FileDriver> FileDriver::Open(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return nullptr;
  }
  const uint64_t fileSize = static_cast<uint64_t>(st.st_size);
  const auto headerLine = ReadLine(fd, 0);
  const auto header = headerLine ? ParseY4mHeader(*headerLine) : std::nullopt;
  if (!header) {
    close(fd);
    return nullptr;
  }
  // Index every whole picture; a cut-off last picture is left out of the loop.
  std::vector<uint64_t> offsets;
  uint64_t offset = headerLine->size() + 1;
  const uint64_t pictureBytes = header->PictureBytes();
  while (offset < fileSize) {
    const auto frameLine = ReadLine(fd, offset);
    if (!frameLine || !IsY4mFrameLine(*frameLine)) break;
    const uint64_t data = offset + frameLine->size() + 1;
    if (data + pictureBytes > fileSize) break;
    offsets.push_back(data);
    offset = data + pictureBytes;
  }
  if (offsets.empty()) {
    close(fd);
    return nullptr;
  }
  return std::unique_ptr<FileDriver>(new FileDriver(fd, *header, std::move(offsets)));
}

FileDriver::FileDriver(int fd, Y4mHeader header, std::vector<uint64_t> offsets)
    : fd_(fd),
      header_(header),
      format_{header.width, header.height, 24},
      pictureOffsets_(std::move(offsets)),
      picture_(header.PictureBytes()) {}

FileDriver::~FileDriver() {
  close(fd_);
}

bool FileDriver::SetFormat(const FrameFormat& format) {
  if (format.width != header_.width || format.height != header_.height) return false;
  if (format.bitCount != 24 && format.bitCount != 16) return false;
  format_ = format;
  return true;
}

bool FileDriver::ReadFrame(std::span<uint8_t> frame) {
  if (frame.size() != format_.FrameBytes()) return false;
  const uint64_t offset = pictureOffsets_[next_];
  next_ = (next_ + 1) % pictureOffsets_.size();
  if (!ReadExactly(fd_, offset, picture_)) return false;
  return ConvertY4mPicture(header_, picture_, format_.bitCount, frame);
}

}  // namespace platform::capture
