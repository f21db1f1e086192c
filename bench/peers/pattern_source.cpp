// peer-pattern: the pattern camera's frames for a pipeline that is not ours (GStreamer's
// fdsrc), the same frames velmora send captures: each stamped with its capture time as it is
// taken, paced at the frame rate, written to standard output with the rows top-down (as raw
// video is), 24-bit BGR or RGB555. At the end one JSON object on standard error: the frames
// written.
//
//   peer-pattern --size CIF|4CIF --fps N --bits 24|16 --seconds S
#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/vfw/pattern_driver.h"

namespace {

bool WriteAll(const uint8_t* data, size_t size) {
  while (size > 0) {
    const ssize_t n = write(STDOUT_FILENO, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

void AddNanoseconds(timespec& t, long ns) {
  t.tv_nsec += ns;
  while (t.tv_nsec >= 1000000000L) {
    t.tv_nsec -= 1000000000L;
    ++t.tv_sec;
  }
}

}  // namespace

int main(int argc, char** argv) {
  int width = 352, height = 288, fps = 25, bits = 24;
  double seconds = 10;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string opt = argv[i], value = argv[i + 1];
    if (opt == "--size") {
      if (value == "4CIF") width = 704, height = 576;
    } else if (opt == "--fps") {
      fps = std::stoi(value);
    } else if (opt == "--bits") {
      bits = std::stoi(value);
    } else if (opt == "--seconds") {
      seconds = std::stod(value);
    } else {
      std::fprintf(stderr, "peer-pattern: unknown option %s\n", opt.c_str());
      return 2;
    }
  }
  platform::capture::PatternDriver driver;
  if (fps <= 0 || !driver.SetFormat({width, height, bits})) {
    std::fprintf(stderr, "peer-pattern: no such format\n");
    return 2;
  }
  std::vector<uint8_t> frame(driver.Format().FrameBytes()), rows(frame.size());
  const size_t rowBytes = frame.size() / static_cast<size_t>(height);
  // A whole frame fits in the pipe, so a frame is written in one go while the reader keeps up.
  fcntl(STDOUT_FILENO, F_SETPIPE_SZ, static_cast<int>(frame.size()));
  timespec next{};
  clock_gettime(CLOCK_MONOTONIC, &next);
  const long total = static_cast<long>(seconds * fps);
  long written = 0;
  for (; written < total; ++written) {
    clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr);
    AddNanoseconds(next, 1000000000L / fps);
    driver.ReadFrame(frame);  // stamped now
    for (int y = 0; y < height; ++y)
      std::memcpy(rows.data() + rowBytes * static_cast<size_t>(y),
                  frame.data() + rowBytes * static_cast<size_t>(height - 1 - y), rowBytes);
    if (!WriteAll(rows.data(), rows.size())) break;
  }
  std::fprintf(stderr, "{\"frames\":%ld}\n", written);
  return 0;
}
