// Cameras through GStreamer's device monitor, over the tests' own device provider: the list
// with names, paths and formats, "camera", "camera:N" and "camera:/dev/videoN" opening the
// device's element, and "no camera" when no provider lists one.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "platform/vfw/camera_list.h"
#include "platform/vfw/capture.h"
#include "platform/vfw/capture_driver.h"
#include "platform/win/window.h"
#include "tests/platform/vfw/gst_reference.h"
#include "tests/platform/vfw/test_cameras.h"

namespace {

using platform::capture::CameraSelector;
using platform::capture::FrameFormat;

// Takes camera entries from text to picture: the parser is checked on plain strings, then the
// device list and the opened drivers on two registered test cameras, and last the answers when no
// camera is found. The same entry is tried by two routes, directly through OpenCaptureDriver and
// by index through CAPTURE_DRIVERS and the capGetDriverDescriptionA call, and both must agree. The
// environment variable belongs to the whole process, so each test that reads through it sets it
// first. Pictures are judged against a reference made from the pattern that belongs to the
// expected camera.
TEST(CameraEntries, ParseIndexOrPath) {
  struct Case {
    const char* entry;
    bool ok;
    std::optional<size_t> index;
    const char* path;
  } cases[] = {
      {"camera", true, 0, ""},
      {"camera:0", true, 0, ""},
      {"camera:1", true, 1, ""},
      {"camera:12", true, 12, ""},
      {"camera:/dev/video2", true, std::nullopt, "/dev/video2"},
      {"camera:", false, {}, ""},
      {"camera:x", false, {}, ""},
      {"camera:-1", false, {}, ""},
      {"camera:1x", false, {}, ""},
      {"camera:99999", false, {}, ""},
      {"cameras", false, {}, ""},
      {"Camera", false, {}, ""},
      {"webcam", false, {}, ""},
  };
  // The parser and IsCaptureDriverEntry must accept exactly the same strings. An accepted entry
  // fills one side of the selector: "camera:12" gives index 12 and an empty path,
  // "camera:/dev/video2" gives no index and the path.
  for (const auto& c : cases) {
    const auto sel = platform::capture::ParseCameraEntry(c.entry);
    ASSERT_EQ(sel.has_value(), c.ok) << c.entry;
    EXPECT_EQ(platform::capture::IsCaptureDriverEntry(c.entry), c.ok) << c.entry;
    // A refused entry has no selector, so the checks below would dereference an empty optional.
    if (!sel) continue;
    EXPECT_EQ(sel->index, c.index) << c.entry;
    EXPECT_EQ(sel->path, c.path) << c.entry;
  }
}

TEST(CameraList, ListsTheProvidersDevicesWithTheirFormats) {
  ASSERT_TRUE(velmora::test::RegisterTestCameras());
  velmora::test::HideOtherCameraProviders();
  const auto cameras = platform::capture::ListCameras();
  // Fatal on purpose: the loop below indexes two entries, which a shorter list would not have.
  ASSERT_EQ(cameras.size(), 2u);
  for (size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(cameras[i].name, velmora::test::kTestCameraNames[i]);
    EXPECT_EQ(cameras[i].Description(),
              std::string(velmora::test::kTestCameraNames[i]) + " (test)");
    EXPECT_EQ(cameras[i].path, velmora::test::kTestCameraPaths[i]);
    // The whole vector is compared, so the order of the formats and of the rates within each
    // string counts too.
    EXPECT_EQ(cameras[i].formats,
              (std::vector<std::string>{"YUY2 640x480 30/1 15/1", "I420 352x288 30/1"}));
  }
}

TEST(CameraList, EachEntryOpensItsOwnDevice) {
  ASSERT_TRUE(velmora::test::RegisterTestCameras());
  velmora::test::HideOtherCameraProviders();
  struct Case {
    const char* entry;
    int camera;  // -1: none
  } cases[] = {
      {"camera", 0},
      {"camera:0", 0},
      {"camera:1", 1},
      {"camera:/dev/video90", 0},
      {"camera:/dev/video91", 1},
      {"camera:2", -1},
      {"camera:/dev/video0", -1},
  };
  const FrameFormat f{352, 288, 24};
  for (const auto& c : cases) {
    // The reason for a failed open goes to stderr. The capture is ended right after the call,
    // before any assertion can leave the test, because googletest allows one stderr capture at a
    // time.
    testing::internal::CaptureStderr();
    auto driver = platform::capture::OpenCaptureDriver(c.entry);
    const std::string err = testing::internal::GetCapturedStderr();
    ASSERT_EQ(driver != nullptr, c.camera >= 0) << c.entry << ": " << err;
    char name[80] = {};
    // With the entry as the only one in the variable, driver index 0 of the Video for Windows call
    // is this very entry.
    setenv("CAPTURE_DRIVERS", c.entry, 1);
    EXPECT_EQ(capGetDriverDescriptionA(0, name, sizeof name, nullptr, 0), c.camera >= 0);
    if (!driver) {
      EXPECT_NE(err.find("no camera"), std::string::npos) << c.entry << ": " << err;
      continue;
    }
    EXPECT_EQ(std::string(name),
              std::string(velmora::test::kTestCameraNames[c.camera]) + " (test)");
    ASSERT_TRUE(driver->SetFormat(f));
    std::vector<uint8_t> frame(f.FrameBytes());
    bool read = false;
    // A read may fail while the source has no picture ready, so up to eight are tried and the
    // first success ends the loop.
    for (int i = 0; i < 8 && !read; ++i) read = driver->ReadFrame(frame);
    ASSERT_TRUE(read) << c.entry;
    // The device's element is a videotestsrc with the camera's own pattern.
    const auto ref = velmora::test::TestSourcePicture(
        "pattern=" + std::to_string(velmora::test::kTestCameraPatterns[c.camera]), 352, 288);
    EXPECT_GT(velmora::test::ExpectMatchesReference(frame, f, ref, c.entry), 100);
  }
}

TEST(CameraList, WithoutAProviderThereIsNoCamera) {
  velmora::test::HideOtherCameraProviders();
  EXPECT_TRUE(platform::capture::ListCameras().empty());
  // The camera that cannot be opened keeps its place in the list: index 0 fails and the pattern
  // driver stays at index 1, for the description and for the connect message alike.
  setenv("CAPTURE_DRIVERS", "camera;pattern", 1);
  char name[80] = {};
  EXPECT_FALSE(capGetDriverDescriptionA(0, name, sizeof name, nullptr, 0));
  EXPECT_TRUE(capGetDriverDescriptionA(1, name, sizeof name, nullptr, 0));
  // Started after the description calls, so the text checked at the end comes from the window's
  // own messages.
  testing::internal::CaptureStderr();
  HWND hwnd = capCreateCaptureWindowA(nullptr, 0, 0, 0, 0, 0, nullptr, 0);
  ASSERT_NE(hwnd, nullptr);
  EXPECT_FALSE(SendMessageA(hwnd, WM_CAP_DRIVER_CONNECT, 0, 0));
  EXPECT_TRUE(SendMessageA(hwnd, WM_CAP_DRIVER_CONNECT, 1, 0));
  DestroyWindow(hwnd);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("no camera: GStreamer's device monitor lists no video source"),
            std::string::npos)
      << err;
}

}  // namespace
