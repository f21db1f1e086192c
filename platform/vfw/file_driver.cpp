#include "platform/vfw/file_driver.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <string_view>
#include <thread>

namespace platform::capture {

// A live stream read on a thread of its own. The reader thread owns fd_ and parser_ once it
// runs; newest_, number_ and ended_ are shared with ReadFrame under mutex_.
class LiveY4mSource {
 public:
  // Waits up to FileDriver::kHeaderWait for the stream header; null when it does not come,
  // is malformed, or fd is a terminal. Takes fd (closing it when done) if ownsFd.
  static std::shared_ptr<LiveY4mSource> Open(int fd, bool ownsFd);
  ~LiveY4mSource();
  LiveY4mSource(const LiveY4mSource&) = delete;
  LiveY4mSource& operator=(const LiveY4mSource&) = delete;

  const Y4mHeader& header() const { return *parser_.header(); }

  // Copies the newest picture into out when its number is above `after`, waiting up to
  // `wait` for one; that number, or 0 when none came.
  uint64_t Take(uint64_t after, std::vector<uint8_t>& out, std::chrono::milliseconds wait);

 private:
  LiveY4mSource(int fd, bool ownsFd);
  // Reads what the stream holds, waiting up to timeoutMs (-1: no limit) for it; false at
  // the end of the stream, on an error or a malformed stream, or when asked to stop.
  bool ReadSome(int timeoutMs);
  void Run();

  const int fd_;
  const bool ownsFd_;
  int wake_[2] = {-1, -1};  // written by the destructor to end the reader's wait
  Y4mStreamParser parser_;
  std::thread reader_;

  std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<uint8_t> newest_;
  uint64_t number_ = 0;
  bool ended_ = false;
};

LiveY4mSource::LiveY4mSource(int fd, bool ownsFd)
    : fd_(fd), ownsFd_(ownsFd), parser_([this](std::span<const uint8_t> picture) {
        std::lock_guard lock(mutex_);
        newest_.assign(picture.begin(), picture.end());
        ++number_;
        cv_.notify_all();
      }) {}

std::shared_ptr<LiveY4mSource> LiveY4mSource::Open(int fd, bool ownsFd) {
  std::shared_ptr<LiveY4mSource> source(new LiveY4mSource(fd, ownsFd));
  if (isatty(fd) || pipe2(source->wake_, O_CLOEXEC) != 0) return nullptr;
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + FileDriver::kHeaderWait;
  while (!source->parser_.header()) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0 || !source->ReadSome(static_cast<int>(left))) return nullptr;
  }
  source->reader_ = std::thread(&LiveY4mSource::Run, source.get());
  return source;
}

LiveY4mSource::~LiveY4mSource() {
  if (reader_.joinable()) {
    const char byte = 0;
    (void)!write(wake_[1], &byte, 1);
    reader_.join();
  }
  for (int fd : wake_) {
    if (fd >= 0) close(fd);
  }
  if (ownsFd_) close(fd_);
}

bool LiveY4mSource::ReadSome(int timeoutMs) {
  pollfd fds[2] = {{fd_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
  const int ready = poll(fds, 2, timeoutMs);
  if (ready < 0) return errno == EINTR;
  if (ready == 0) return true;
  if (fds[1].revents != 0) return false;
  uint8_t buffer[65536];
  const ssize_t n = read(fd_, buffer, sizeof buffer);
  if (n < 0) return errno == EINTR || errno == EAGAIN;
  if (n == 0) return false;
  return parser_.Feed(std::span<const uint8_t>(buffer, static_cast<size_t>(n)));
}

void LiveY4mSource::Run() {
  while (ReadSome(-1)) {
  }
  std::lock_guard lock(mutex_);
  ended_ = true;
  cv_.notify_all();
}

uint64_t LiveY4mSource::Take(uint64_t after, std::vector<uint8_t>& out,
                             std::chrono::milliseconds wait) {
  std::unique_lock lock(mutex_);
  cv_.wait_for(lock, wait, [&] { return number_ > after || ended_; });
  if (number_ <= after) return 0;
  out.assign(newest_.begin(), newest_.end());
  return number_;
}

namespace {

constexpr size_t kMaxLine = Y4mStreamParser::kMaxLine;

// Standard input has one reader for the process: its bytes can be read only once.
std::shared_ptr<LiveY4mSource> StandardInput() {
  static std::mutex mutex;
  static std::shared_ptr<LiveY4mSource> source;
  static bool tried = false;
  std::lock_guard lock(mutex);
  if (!tried) {
    tried = true;
    source = LiveY4mSource::Open(STDIN_FILENO, false);
  }
  return source;
}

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
  if (path == "-") {
    auto live = StandardInput();
    if (!live) return nullptr;
    const Y4mHeader header = live->header();
    return std::unique_ptr<FileDriver>(new FileDriver(std::move(live), header));
  }
  // Not blocking on a FIFO without a writer; reads wait in poll.
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return nullptr;
  struct stat st {};
  if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    close(fd);
    return nullptr;
  }
  if (!S_ISREG(st.st_mode)) {
    auto live = LiveY4mSource::Open(fd, true);
    if (!live) return nullptr;
    const Y4mHeader header = live->header();
    return std::unique_ptr<FileDriver>(new FileDriver(std::move(live), header));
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

FileDriver::FileDriver(std::shared_ptr<LiveY4mSource> live, Y4mHeader header)
    : live_(std::move(live)),
      header_(header),
      format_{header.width, header.height, 24},
      picture_(header.PictureBytes()) {}

FileDriver::~FileDriver() {
  if (fd_ >= 0) close(fd_);
}

bool FileDriver::SetFormat(const FrameFormat& format) {
  if (format.width != header_.width || format.height != header_.height) return false;
  if (format.bitCount != 24 && format.bitCount != 16) return false;
  format_ = format;
  return true;
}

bool FileDriver::ReadFrame(std::span<uint8_t> frame) {
  if (frame.size() != format_.FrameBytes()) return false;
  if (live_) {
    const uint64_t number = live_->Take(lastPicture_, picture_, kPictureWait);
    if (number == 0) return false;
    lastPicture_ = number;
  } else {
    const uint64_t offset = pictureOffsets_[next_];
    next_ = (next_ + 1) % pictureOffsets_.size();
    if (!ReadExactly(fd_, offset, picture_)) return false;
  }
  return ConvertY4mPicture(header_, picture_, format_.bitCount, frame);
}

}  // namespace platform::capture
