/*
 * Splits the CAPTURE_DRIVERS variable into entries and maps an entry to a driver or to its
 * description. IsCaptureDriverEntry is the common gate: opening and describing both pass it first,
 * then test the forms in the same order, with the camera forms as what remains. A new form
 * therefore has to be added to all three functions.
 */
#include "platform/vfw/capture_driver.h"

#include <algorithm>
#include <cstdlib>

#include "platform/vfw/camera_list.h"
#include "platform/vfw/file_driver.h"
#include "platform/vfw/gst_driver.h"
#include "platform/vfw/gst_runtime.h"
#include "platform/vfw/pattern_driver.h"

namespace platform::capture {
namespace {

std::string_view Trim(std::string_view s) {
  const size_t first = s.find_first_not_of(" \t");
  // Without this return a blank string would make substr throw, as npos lies past its end.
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
    // Dropped entries take no index: "pattern; ;camera" gives pattern 0 and camera 1.
    if (!entry.empty()) list.emplace_back(entry);
    // The last entry has no ';' after it, so the step is capped at what is left: "a;b" removes 2
    // characters, then 1.
    rest.remove_prefix(std::min(end + 1, rest.size()));
  }
  return list;
}

namespace {

constexpr std::string_view kFile = "file:";
constexpr std::string_view kGst = "gst:";
constexpr std::string_view kVersion = "1.0";

// What follows prefix in entry, when entry starts with it; blanks trimmed.
std::optional<std::string_view> After(std::string_view entry, std::string_view prefix) {
  // substr cuts at the end of a short entry, which then simply fails to match.
  if (entry.substr(0, prefix.size()) != prefix) return std::nullopt;
  return Trim(entry.substr(prefix.size()));
}

}  // namespace

bool IsCaptureDriverEntry(std::string_view entry) {
  if (entry == "pattern") return true;
  if (auto path = After(entry, kFile)) return !path->empty();
  if (auto description = After(entry, kGst)) return !description->empty();
  return ParseCameraEntry(entry).has_value();
}

std::unique_ptr<CaptureDriver> OpenCaptureDriver(std::string_view entry) {
  if (!IsCaptureDriverEntry(entry)) return nullptr;
  if (entry == "pattern") return std::make_unique<PatternDriver>();
  if (auto path = After(entry, kFile)) return FileDriver::Open(std::string(*path));
  if (auto description = After(entry, kGst)) return GstDriver::FromDescription(*description);
  // The check at the top leaves only camera entries here, so the parse has a value to dereference.
  return OpenCamera(*ParseCameraEntry(entry));
}

std::optional<DriverDescription> DescribeCaptureDriver(std::string_view entry) {
  if (!IsCaptureDriverEntry(entry)) return std::nullopt;
  // Pattern and file entries are answered before GStreamer is needed, and the file is not opened
  // to check that it exists.
  if (entry == "pattern")
    return DriverDescription{"Test pattern with a capture-time barcode", std::string(kVersion)};
  if (auto path = After(entry, kFile))
    return DriverDescription{"YUV4MPEG2 file " + std::string(*path), std::string(kVersion)};
  if (!EnsureGstreamer()) return std::nullopt;
  if (auto description = After(entry, kGst))
    return DriverDescription{"GStreamer: " + std::string(*description), GstreamerVersion()};
  const auto camera = FindCamera(*ParseCameraEntry(entry));
  if (!camera) return std::nullopt;
  return DriverDescription{camera->Description(), camera->driver.empty()
                                                      ? GstreamerVersion()
                                                      : camera->driver + ", " + GstreamerVersion()};
}

}  // namespace platform::capture
