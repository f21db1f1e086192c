// Cameras for machines that have none: a GStreamer device provider of the tests' own, with
// two "Video/Source" devices whose elements are live videotestsrc sources, so that the
// device monitor, "camera", "camera:N", "camera:/dev/videoN" and `velmora cameras` run
// through GStreamer for real.
//
//   index  name                        path           picture
//   0      Velmora Test Camera (test)  /dev/video90   SMPTE bars (pattern 0)
//   1      Velmora Side Camera (test)  /dev/video91   solid white (pattern 3)
//
// Its rank is above every real provider's, so its devices come first in the monitor's list
// even where a real camera is plugged in. The tests load it in-process
// (RegisterTestCameras) and `velmora` gets it as a plugin through GST_PLUGIN_PATH
// (velmora_test_cameras, built from the same source).
#pragma once

namespace velmora::test {

inline constexpr const char* kTestCameraNames[] = {"Velmora Test Camera", "Velmora Side Camera"};
inline constexpr const char* kTestCameraPaths[] = {"/dev/video90", "/dev/video91"};
inline constexpr int kTestCameraPatterns[] = {0, 3};

// Starts GStreamer and registers the provider in this process; true when it is there.
bool RegisterTestCameras();

// Takes every other device provider out of the device monitor's reach (rank none), so the
// monitor lists the test cameras alone, or nothing when they are not registered.
void HideOtherCameraProviders();

}  // namespace velmora::test
