// peer-barcode: the latency meter for a pipeline that is not ours (GStreamer's fdsink):
// reads the decoded pictures, planar 4:2:0, from standard input until it ends, and reads the
// capture-time barcode of each with the project's own reader as it arrives. At the end it
// writes the log velmora recv --latency-log writes: one line per picture, the time it came
// and its latency in milliseconds, or "-" without a barcode.
//
//   peer-barcode --size CIF|4CIF --log FILE
#include <libyuv/convert_argb.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "platform/vfw/barcode.h"

namespace {

bool ReadAll(uint8_t* data, size_t size) {
  while (size > 0) {
    const ssize_t n = read(STDIN_FILENO, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  int width = 352, height = 288;
  std::string log;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string opt = argv[i], value = argv[i + 1];
    if (opt == "--size") {
      if (value == "4CIF") width = 704, height = 576;
    } else if (opt == "--log") {
      log = value;
    } else {
      std::fprintf(stderr, "peer-barcode: unknown option %s\n", opt.c_str());
      return 2;
    }
  }
  // The pipeline's end is the end of its output, whoever interrupts whom.
  signal(SIGINT, SIG_IGN);
  const int cw = (width + 1) / 2, ch = (height + 1) / 2;
  std::vector<uint8_t> picture(static_cast<size_t>(width) * height +
                               2 * static_cast<size_t>(cw) * ch);
  const uint8_t* y = picture.data();
  const uint8_t* u = y + static_cast<size_t>(width) * height;
  const uint8_t* v = u + static_cast<size_t>(cw) * ch;
  // Only the code's corner is turned into the pixels the reader reads.
  std::vector<uint32_t> corner(platform::kBarcodeWidth * platform::kBarcodeHeight);
  const platform::SurfaceView view{corner.data(), platform::kBarcodeWidth, platform::kBarcodeHeight,
                                   platform::kBarcodeWidth};
  struct Picture {
    uint32_t at;
    std::optional<uint32_t> latency;
  };
  std::vector<Picture> pictures;
  pictures.reserve(1 << 16);
  while (ReadAll(picture.data(), picture.size())) {
    const uint32_t now = platform::MonotonicMilliseconds();
    libyuv::I420ToARGB(y, width, u, cw, v, cw, reinterpret_cast<uint8_t*>(corner.data()),
                       platform::kBarcodeWidth * 4, platform::kBarcodeWidth,
                       platform::kBarcodeHeight);
    const auto stamp = platform::ReadBarcode(view, RECT{0, 0, width, height}, width, height);
    Picture p{now, std::nullopt};
    if (stamp && now - *stamp <= 0x7FFFFFFFu) p.latency = now - *stamp;
    pictures.push_back(p);
  }
  std::FILE* out = log.empty() ? stdout : std::fopen(log.c_str(), "w");
  if (out == nullptr) return 1;
  for (const Picture& p : pictures) {
    if (p.latency) {
      std::fprintf(out, "%u %u\n", p.at, *p.latency);
    } else {
      std::fprintf(out, "%u -\n", p.at);
    }
  }
  return std::fclose(out) == 0 ? 0 : 1;
}
