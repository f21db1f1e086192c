/*
 * Turns the driver setting into a list of entries, and one entry into an opened frame source. The
 * environment is read afresh for each list, so an index is meaningful only for the list it was
 * checked against.
 */
#include "platform/vfw/capture_driver.h"

#include <algorithm>
#include <cstdlib>

#include "platform/vfw/file_driver.h"
#include "platform/vfw/pattern_driver.h"

namespace platform::capture {
namespace {

std::string_view Trim(std::string_view s) {
  const size_t first = s.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  const size_t last = s.find_last_not_of(" \t");
  return s.substr(first, last - first + 1);
}

}  // namespace

std::vector<std::string> CaptureDriverList() {
  std::vector<std::string> list;
  const char* env = std::getenv("CAPTURE_DRIVERS");
  if (env == nullptr) return list;
  std::string_view rest(env);
  while (!rest.empty()) {
    const size_t end = std::min(rest.find(';'), rest.size());
    const std::string_view entry = Trim(rest.substr(0, end));
    if (!entry.empty()) list.emplace_back(entry);
    // The last entry has no ';' after it, so end + 1 would pass the end of rest; the clamp empties
    // rest and ends the loop.
    rest.remove_prefix(std::min(end + 1, rest.size()));
  }
  return list;
}

std::unique_ptr<CaptureDriver> OpenCaptureDriver(std::string_view entry) {
  constexpr std::string_view kFile = "file:";
  if (entry == "pattern") return std::make_unique<PatternDriver>();
  if (entry.substr(0, kFile.size()) == kFile) {
    const std::string path(entry.substr(kFile.size()));
    if (path.empty()) return nullptr;
    return FileDriver::Open(path);
  }
  return nullptr;
}

}  // namespace platform::capture
