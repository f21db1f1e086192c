// velmora cameras [--camera DRIVERS]: the capture driver list as send would use it (index,
// entry, the driver's name and version, which one send takes without --device), then every
// camera GStreamer's device monitor lists with the entry that names it, its device and the
// formats it offers. Exit status 0, also when there is no camera (a line says so).
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "host/command.h"
#include "host/exit_status.h"
#include "host/options.h"
#include "platform/vfw/camera_list.h"
#include "platform/vfw/capture.h"
#include "platform/vfw/capture_driver.h"

namespace {

constexpr const char* kSynopsis = "[--camera DRIVERS]";
constexpr const char* kDefaultDrivers = "camera;pattern";

// The source only labels the output. The entries come from CaptureDriverList, so Run must have
// settled CAPTURE_DRIVERS before the call.
void PrintDrivers(const char* source) {
  const auto list = platform::capture::CaptureDriverList();
  std::printf("capture drivers (%s):\n", source);
  bool chosen = false;
  for (size_t i = 0; i < list.size(); ++i) {
    char name[256] = {}, version[256] = {};
    // The position in the list serves as the driver index, so the number printed is the one the
    // capture call takes. Without a description, a recognised entry is shown as not here and any
    // other as unknown.
    const bool there = capGetDriverDescriptionA(static_cast<UINT>(i), name, sizeof name, version,
                                                sizeof version) == TRUE;
    std::printf("  %zu  %-18s %s", i, list[i].c_str(),
                there ? name
                      : (platform::capture::IsCaptureDriverEntry(list[i]) ? "(not here)"
                                                                          : "(unknown driver)"));
    if (there) std::printf("  [%s]", version);
    // Only the first driver that answered is marked: if entry 0 is not here and entry 1 is, the
    // mark stands at 1.
    if (there && !chosen) {
      std::printf("  <- send takes this one without --device");
      chosen = true;
    }
    std::printf("\n");
  }
  if (list.empty()) std::printf("  none\n");
}

void PrintCameras() {
  const auto cameras = platform::capture::ListCameras();
  std::printf("cameras (GStreamer's device monitor, Video/Source):\n");
  if (cameras.empty()) {
    std::printf(
        "  no camera: GStreamer lists no video source here (a camera entry then falls to the "
        "next entry of the list)\n");
    return;
  }
  for (size_t i = 0; i < cameras.size(); ++i) {
    const auto& c = cameras[i];
    // The two blanks belong to the path, so a camera without one leaves no trailing space.
    std::printf("  camera:%zu  %s%s%s\n", i, c.Description().c_str(), c.path.empty() ? "" : "  ",
                c.path.c_str());
    for (const auto& f : c.formats) std::printf("      %s\n", f.c_str());
    if (c.formats.empty()) std::printf("      (no formats listed)\n");
  }
}

int Run(std::span<const char* const> args) {
  // Optional, so that an empty list given on the command line differs from no --camera at all.
  std::optional<std::string> camera;
  host::OptionParser parser(
      "cameras", kSynopsis,
      "Lists the capture driver list that send uses (--camera, else $CAPTURE_DRIVERS, else\n"
      "camera;pattern) with each driver's name and version, then the cameras GStreamer's\n"
      "device monitor sees, each with the entry that names it (camera:N) and its formats.");
  parser.Value("camera", "DRIVERS", "the capture driver list to show", "as send's",
               [&camera](const char* t) {
                 camera = t;
                 return std::string();
               });
  if (auto exit = parser.Parse(args)) return *exit;

  const char* source = "CAPTURE_DRIVERS";
  if (camera) {
    // The choice travels through the environment because the calls that list and describe the
    // drivers are not passed a list. The final 1 replaces a value already set, for this process
    // only.
    setenv("CAPTURE_DRIVERS", camera->c_str(), 1);
    source = "--camera";
  } else if (std::getenv("CAPTURE_DRIVERS") == nullptr) {
    // Reached only when the variable is absent. One that is set, even to an empty text, is kept
    // and named as the source.
    setenv("CAPTURE_DRIVERS", kDefaultDrivers, 1);
    source = "the default";
  }
  PrintDrivers(source);
  PrintCameras();
  return host::kExitOk;
}

const host::CommandRegistration kCameras({
    "cameras",
    kSynopsis,
    "list the capture drivers and the cameras GStreamer sees, with their formats",
    &Run,
});

}  // namespace
