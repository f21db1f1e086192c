/*
 * Decodes a PNG into 32-bit pixels and lends them, uncopied, to the platform's barcode reader; the
 * stamp read there can then be checked against the platform's monotonic clock. Separately, it has
 * the kernel pick a UDP port and releases it at once, so another process could still take it.
 * Failures come back as an empty optional or as port 0.
 */
#include "tests/host/picture_check.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <png.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/vfw/barcode.h"
#include "platform/win/window.h"

namespace host::test {

std::optional<Snapshot> ReadSnapshot(const std::string& path) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return std::nullopt;
  image.format = PNG_FORMAT_BGRA;
  Snapshot s;
  s.width = static_cast<int>(image.width);
  s.height = static_cast<int>(image.height);
  s.pixels.resize(static_cast<size_t>(s.width) * static_cast<size_t>(s.height));
  if (!png_image_finish_read(&image, nullptr, s.pixels.data(), 0, nullptr)) {
    png_image_free(&image);
    return std::nullopt;
  }
  // On a little-endian machine BGRA bytes form 0xAARRGGBB, so clearing the top byte drops the
  // alpha.
  for (uint32_t& p : s.pixels) p &= 0x00FFFFFF;
  return s;
}

std::optional<uint32_t> BarcodeIn(const Snapshot& snapshot, const RECT& dest, int pictureWidth,
                                  int pictureHeight) {
  platform::SurfaceView view;
  view.pixels = const_cast<uint32_t*>(snapshot.pixels.data());
  view.width = snapshot.width;
  view.height = snapshot.height;
  view.stride = snapshot.width;
  return platform::ReadBarcode(view, dest, pictureWidth, pictureHeight);
}

bool IsRecentCaptureTime(uint32_t stamp) {
  return platform::MonotonicMilliseconds() - stamp < 60000u;
}

uint16_t FreeLoopbackPort() {
  const int fd = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof addr;
  uint16_t port = 0;
  // The port in addr is still zero, which asks bind to choose one; getsockname then reads back the
  // choice.
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &length) == 0)
    port = ntohs(addr.sin_port);
  close(fd);
  return port;
}

}  // namespace host::test
