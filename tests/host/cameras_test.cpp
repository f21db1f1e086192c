// Cameras as a user meets them: `velmora cameras` lists the drivers and the cameras that
// GStreamer's device monitor sees (the tests' own, loaded as a plugin), and says so when
// there are none; `velmora send` takes camera, camera:N and gst: entries, falls from a
// missing camera to the pattern in its default list, refuses a named missing camera with
// the connect-failure box and exit status 1, and ends cleanly when its source ends.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/host/velmora_process.h"
#include "tests/support/udp_receiver.h"

namespace {

using host::test::Outcome;
using host::test::RunSpec;
using host::test::VelmoraProcess;

bool Has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

size_t Occurrences(const std::string& s, const std::string& text) {
  size_t n = 0;
  for (size_t at = s.find(text); at != std::string::npos; at = s.find(text, at + 1)) ++n;
  return n;
}

// The tests' two cameras, as the program's GStreamer finds them.
std::pair<std::string, std::optional<std::string>> WithTestCameras() {
  return {"GST_PLUGIN_PATH", VELMORA_TEST_GST_PLUGINS};
}

TEST(HostCameras, ListsTheDriversAndTheCamerasWithTheirFormats) {
  VelmoraProcess velmora;
  RunSpec spec;
  spec.args = {"cameras"};
  spec.env = {WithTestCameras()};
  const Outcome o = velmora.Run(spec);
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_TRUE(Has(o.out, "capture drivers (the default):")) << o.out;
  EXPECT_TRUE(Has(o.out, "  0  camera             Velmora Test Camera (test)  [GStreamer 1."))
      << o.out << o.err;
  EXPECT_TRUE(Has(o.out, "<- send takes this one without --device")) << o.out;
  EXPECT_TRUE(Has(o.out, "  1  pattern            Test pattern with a capture-time barcode"))
      << o.out;
  EXPECT_TRUE(Has(o.out,
                  "  camera:0  Velmora Test Camera (test)  /dev/video90\n"
                  "      YUY2 640x480 30/1 15/1\n"
                  "      I420 352x288 30/1\n"))
      << o.out;
  EXPECT_TRUE(Has(o.out, "  camera:1  Velmora Side Camera (test)  /dev/video91\n")) << o.out;
  EXPECT_FALSE(Has(o.out, "no camera")) << o.out;
}

TEST(HostCameras, WithoutACameraTheListSaysSoAndExitsZero) {
  VelmoraProcess velmora;
  const Outcome o = velmora.Run({"cameras", "--camera", "camera:1;gst:videotestsrc;webcam"});
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_TRUE(Has(o.out, "capture drivers (--camera):")) << o.out;
  EXPECT_TRUE(Has(o.out, "  0  camera:1           (not here)\n")) << o.out;
  EXPECT_TRUE(Has(o.out, "  1  gst:videotestsrc   GStreamer: videotestsrc  [GStreamer 1."))
      << o.out;
  EXPECT_TRUE(Has(o.out, "  2  webcam             (unknown driver)\n")) << o.out;
  EXPECT_TRUE(Has(o.out, "  no camera: GStreamer lists no video source here")) << o.out;
}

struct SendCase {
  const char* what;
  std::vector<std::string> args;  // after "send --remote ... --seconds 1.5"
  bool testCameras;
  std::optional<std::string> drivers;  // CAPTURE_DRIVERS
  int status;
  const char* driver;  // the summary's; nullptr: no summary
  const char* told;    // on standard error; "" for nothing
};

TEST(HostCameras, SendTakesTheCameraEntries) {
  const SendCase cases[] = {
      {"the default list with a camera: the camera",
       {},
       true,
       std::nullopt,
       0,
       "Velmora Test Camera (test)",
       ""},
      {"the default list without one: the pattern",
       {},
       false,
       std::nullopt,
       0,
       "Test pattern with a capture-time barcode",
       ""},
      {"camera:1",
       {"--camera", "camera:1"},
       true,
       std::nullopt,
       0,
       "Velmora Side Camera (test)",
       ""},
      {"camera:/dev/video91",
       {"--camera", "camera:/dev/video91", "--size", "QCIF"},
       true,
       std::nullopt,
       0,
       "Velmora Side Camera (test)",
       ""},
      {"a gst: pipeline",
       {"--camera", "gst:videotestsrc is-live=true pattern=ball"},
       false,
       std::nullopt,
       0,
       "GStreamer: videotestsrc is-live=true pattern=ball",
       ""},
      {"a named camera that is not there: its box, exit 1",
       {"--camera", "camera"},
       false,
       std::nullopt,
       1,
       nullptr,
       "InitCapture refused: ErrorId 1: Connect video driver failed"},
      {"--device names the missing camera of the list",
       {"--device", "0"},
       false,
       "camera;pattern",
       1,
       nullptr,
       "no camera: GStreamer's device monitor lists no video source"},
      {"an unknown entry is a usage error",
       {"--camera", "webcam"},
       false,
       std::nullopt,
       2,
       nullptr,
       "unknown capture driver 'webcam' (camera, camera:N"},
  };
  for (const auto& c : cases) {
    VelmoraProcess velmora;
    velmora::test::UdpReceiver receiver;
    receiver.StartCollecting();
    RunSpec spec;
    spec.args = {"send", "--remote=127.0.0.1:" + std::to_string(receiver.Port()), "--seconds",
                 "1.5"};
    spec.args.insert(spec.args.end(), c.args.begin(), c.args.end());
    if (c.testCameras) spec.env.push_back(WithTestCameras());
    if (c.drivers) spec.env.push_back({"CAPTURE_DRIVERS", *c.drivers});
    const Outcome o = velmora.Run(spec);
    const auto datagrams = receiver.StopCollecting();
    EXPECT_EQ(o.status, c.status) << c.what << "\n" << o.err;
    if (*c.told == '\0')
      EXPECT_TRUE(o.err.empty()) << c.what << "\n" << o.err;
    else
      EXPECT_TRUE(Has(o.err, c.told)) << c.what << "\n" << o.err;
    const auto summary = o.Json();
    ASSERT_EQ(summary.has_value(), c.driver != nullptr) << c.what << "\n" << o.out;
    EXPECT_EQ(!datagrams.empty(), c.status == 0) << c.what;
    if (summary) {
      EXPECT_EQ((*summary)["driver"], c.driver) << c.what;
    }
  }
}

// A source that ends after 20 pictures, and one that fails mid-stream: told once, the
// frames it gave are sent, and the run ends at its time with its summary.
TEST(HostCameras, ASourceThatEndsOrFailsIsToldOnceAndTheRunEnds) {
  struct Case {
    const char* entry;
    const char* told;
  } cases[] = {
      {"gst:videotestsrc is-live=true num-buffers=20", "the source ended (end of stream)"},
      {"gst:videotestsrc is-live=true ! identity error-after=15",
       "Failed after iterations as requested"},
  };
  for (const auto& c : cases) {
    VelmoraProcess velmora;
    velmora::test::UdpReceiver receiver;
    receiver.StartCollecting();
    const Outcome o = velmora.Run({"send", "--remote=127.0.0.1:" + std::to_string(receiver.Port()),
                                   "--seconds", "2", "--camera", c.entry});
    receiver.StopCollecting();
    EXPECT_EQ(o.status, 0) << c.entry << "\n" << o.err;
    EXPECT_EQ(Occurrences(o.err, c.told), 1u) << c.entry << "\n" << o.err;
    const auto summary = o.Json();
    ASSERT_TRUE(summary.has_value()) << o.out;
    EXPECT_GT((*summary)["frames_sent"].get<int>(), 0) << c.entry;
    EXPECT_LE((*summary)["frames_captured"].get<int>(), 20) << c.entry;
  }
}

}  // namespace
