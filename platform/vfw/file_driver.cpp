#include "platform/vfw/file_driver.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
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
  void Keep(std::span<const uint8_t> picture);
  void Publish(std::span<const uint8_t> picture);
  // Feeds the parser, then publishes what an unpaced stream kept back.
  bool Feed(std::span<const uint8_t> bytes);
  // Holds the reader back until the next picture is due by the header's frame rate.
  void Pace();
  // Reads what the stream holds, waiting up to timeoutMs (-1: no limit) for it; false at
  // the end of the stream, on an error or a malformed stream, or when asked to stop.
  bool ReadSome(int timeoutMs);
  void Run();

  const int fd_;
  const bool ownsFd_;
  int wake_[2] = {-1, -1};  // written by the destructor to end the reader's wait
  Y4mStreamParser parser_;
  std::thread reader_;
  // The reader's own: when the next picture is due. A stream that comes faster than its
  // frame rate (a file piped in without -re) waits in the pipe rather than skipping ahead.
  std::chrono::steady_clock::time_point due_{};
  std::vector<uint8_t> afterHeader_;  // what came with the header, fed by the reader thread
  std::vector<uint8_t> pending_;      // the reader's: the newest picture of this read
  bool hasPending_ = false;

  std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<uint8_t> newest_;
  uint64_t number_ = 0;
  bool ended_ = false;
};

LiveY4mSource::LiveY4mSource(int fd, bool ownsFd)
    : fd_(fd), ownsFd_(ownsFd), parser_([this](std::span<const uint8_t> picture) {
        Keep(picture);
        Pace();
      }) {}

void LiveY4mSource::Keep(std::span<const uint8_t> picture) {
  const Y4mHeader& h = *parser_.header();
  // Unpaced, the pictures of one read are kept back until all of it is parsed, so a reader
  // gets the newest of them, never an older one the same read had already passed.
  if (h.rateNum <= 0 || h.rateDen <= 0) {
    pending_.assign(picture.begin(), picture.end());
    hasPending_ = true;
    return;
  }
  Publish(picture);
}

void LiveY4mSource::Publish(std::span<const uint8_t> picture) {
  std::lock_guard lock(mutex_);
  newest_.assign(picture.begin(), picture.end());
  ++number_;
  cv_.notify_all();
}

bool LiveY4mSource::Feed(std::span<const uint8_t> bytes) {
  const bool more = parser_.Feed(bytes);
  if (hasPending_) {
    Publish(pending_);
    hasPending_ = false;
  }
  return more;
}

void LiveY4mSource::Pace() {
  const Y4mHeader& h = *parser_.header();
  if (h.rateNum <= 0 || h.rateDen <= 0) return;
  using Clock = std::chrono::steady_clock;
  const auto period = std::chrono::duration_cast<Clock::duration>(
      std::chrono::duration<double>(static_cast<double>(h.rateDen) / h.rateNum));
  const auto now = Clock::now();
  // The first picture, or a source that fell more than a picture behind (a live one that
  // stalled): the schedule starts again from now.
  if (due_ == Clock::time_point{} || now > due_ + period) due_ = now;
  due_ += period;
  const auto wait = std::chrono::ceil<std::chrono::milliseconds>(due_ - now).count();
  if (wait <= 0) return;
  // The wake pipe ends the wait early; the byte stays for ReadSome to see.
  pollfd wake{wake_[0], POLLIN, 0};
  (void)poll(&wake, 1, static_cast<int>(std::min<int64_t>(wait, 60000)));
}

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
  std::span<const uint8_t> bytes(buffer, static_cast<size_t>(n));
  if (!parser_.header()) {
    // Up to the header's end only: the pictures behind it are for the reader thread, which
    // paces them, not for Open.
    const auto nl = std::find(bytes.begin(), bytes.end(), uint8_t{'\n'});
    if (nl != bytes.end()) {
      const size_t head = static_cast<size_t>(nl - bytes.begin()) + 1;
      afterHeader_.assign(bytes.begin() + static_cast<std::ptrdiff_t>(head), bytes.end());
      bytes = bytes.first(head);
    }
  }
  return Feed(bytes);
}

void LiveY4mSource::Run() {
  std::vector<uint8_t> first;
  first.swap(afterHeader_);
  bool more = Feed(first);
  while (more && ReadSome(-1)) {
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
  if (!IsConvertibleFormat(format)) return false;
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
  const auto view = Y4mPictureView(header_, picture_);
  return view && converter_.Convert(*view, format_, frame);
}

}  // namespace platform::capture
