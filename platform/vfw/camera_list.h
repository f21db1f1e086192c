// The cameras GStreamer's device monitor lists (class "Video/Source"), in its order: the
// providers by rank, each one's devices as it gives them. "camera" is the first of them,
// "camera:N" the one at index N (from 0) and "camera:/dev/videoN" the one at that path.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/vfw/capture_driver.h"

namespace platform::capture {

struct CameraInfo {
  std::string name;    // "Integrated Camera"
  std::string api;     // "v4l2", "libcamera", "pipewire"; "GStreamer" when the device says none
  std::string path;    // "/dev/video0"; empty when the device has none
  std::string driver;  // "uvcvideo"; empty when unknown
  // What it offers, one line a layout and size: "YUY2 640x480 30/1 15/1", "MJPG 1280x720 30/1".
  std::vector<std::string> formats;

  // "Integrated Camera (v4l2)".
  std::string Description() const { return name + " (" + api + ")"; }
};

std::vector<CameraInfo> ListCameras();

// Which camera an entry names: the part after "camera" ("", ":N" or ":/path"). Nothing when
// it is not such an entry.
struct CameraSelector {
  std::optional<size_t> index;  // else path
  std::string path;
};
std::optional<CameraSelector> ParseCameraEntry(std::string_view entry);

// The listed camera that selector names; nothing when there is none.
std::optional<CameraInfo> FindCamera(const CameraSelector& selector);

// Opens it through the element its device gives. Null, told on standard error, when there
// is no such camera or it does not start.
std::unique_ptr<CaptureDriver> OpenCamera(const CameraSelector& selector);

}  // namespace platform::capture
