// What a velmora run leaves behind, looked at as a person would: its PNG snapshot read back,
// and the pattern camera's capture-time barcode read from a rectangle of it at the scale the
// picture was drawn; plus a free loopback port for a command that needs one named.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/win/types.h"

namespace host::test {

struct Snapshot {
  int width = 0;
  int height = 0;
  std::vector<uint32_t> pixels;  // XRGB, top-down
};

// Nothing when the file is not a PNG.
std::optional<Snapshot> ReadSnapshot(const std::string& path);

// The barcode of a pictureWidth x pictureHeight picture drawn stretched into dest.
std::optional<uint32_t> BarcodeIn(const Snapshot& snapshot, const RECT& dest, int pictureWidth,
                                  int pictureHeight);

// Whether a barcode is a capture time of this machine's last minute.
bool IsRecentCaptureTime(uint32_t stamp);

// A port of 127.0.0.1 that nothing was bound to a moment ago.
uint16_t FreeLoopbackPort();

}  // namespace host::test
