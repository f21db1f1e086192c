// The GStreamer driver over live test sources: pictures of every size and depth with the
// source's own colours through the centred crop, the newest picture at each read and never
// one twice, a slow reader that does not fall behind, and where a missing element is had.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/vfw/barcode.h"
#include "platform/vfw/capture_driver.h"
#include "platform/vfw/gst_driver.h"
#include "platform/vfw/gst_runtime.h"
#include "tests/platform/vfw/gst_reference.h"

namespace {

using platform::capture::FrameFormat;
using platform::capture::GstDriver;
using velmora::test::ExpectMatchesReference;
using velmora::test::TestSourcePicture;
using Clock = std::chrono::steady_clock;

struct Size {
  const char* name;
  int width, height;
};
constexpr Size kSizes[] = {
    {"QCIF", 176, 144}, {"CIF", 352, 288}, {"4CIF", 704, 576}, {"16CIF", 1408, 1152}};

// Reads until a picture comes (the first after a format change may take a moment).
bool ReadOne(GstDriver& driver, std::vector<uint8_t>& frame) {
  for (int i = 0; i < 8; ++i) {
    if (driver.ReadFrame(frame)) return true;
    if (driver.Ended()) return false;
  }
  return false;
}

struct Source {
  const char* what;
  const char* description;  // after "gst:"
  const char* properties;   // of the reference's videotestsrc
  int width, height;        // the reference's size; 0: the frame's own
};
constexpr Source kSources[] = {
    // Any size: the driver asks for the set one.
    {"SMPTE bars at the set size", "videotestsrc is-live=true pattern=smpte", "pattern=smpte", 0,
     0},
    // A camera's usual 4:3 YUY2, cut at the sides to 11:9 and scaled.
    {"4:3 YUY2 bars",
     "videotestsrc is-live=true pattern=smpte100 ! video/x-raw,format=YUY2,"
     "width=640,height=480",
     "pattern=smpte100", 640, 480},
    // A 16:9 source, much wider: more of it is cut.
    {"16:9 bars", "videotestsrc is-live=true pattern=smpte75 ! video/x-raw,width=1280,height=720",
     "pattern=smpte75", 1280, 720},
    // A portrait source, taller than 11:9: cut at the top and bottom.
    {"3:4 portrait bars",
     "videotestsrc is-live=true pattern=smpte ! video/x-raw,width=360,"
     "height=480",
     "pattern=smpte", 360, 480},
};

TEST(GstDriverPictures, EverySizeAndDepthHasTheSourcesColoursThroughTheCrop) {
  for (const Source& src : kSources) {
    for (const Size& s : kSizes) {
      const int rw = src.width ? src.width : s.width, rh = src.height ? src.height : s.height;
      const auto ref = TestSourcePicture(src.properties, rw, rh);
      ASSERT_EQ(ref.bytes.size(), static_cast<size_t>(rw) * rh * 3) << src.what;
      auto driver = GstDriver::FromDescription(src.description);
      ASSERT_NE(driver, nullptr) << src.description;
      for (int bits : {24, 16}) {
        const FrameFormat f{s.width, s.height, bits};
        const std::string what =
            std::string(src.what) + " at " + s.name + " " + std::to_string(bits) + " bits";
        ASSERT_TRUE(driver->SetFormat(f)) << what;
        EXPECT_EQ(driver->Format(), f);
        std::vector<uint8_t> frame(f.FrameBytes());
        ASSERT_TRUE(ReadOne(*driver, frame)) << what;
        EXPECT_GT(ExpectMatchesReference(frame, f, ref, what), 100) << what;
        // A span of another size is refused, never overrun.
        std::vector<uint8_t> small(f.FrameBytes() - 1);
        EXPECT_FALSE(driver->ReadFrame(small)) << what;
      }
    }
  }
}

TEST(GstDriverPictures, SizesOutsideWhatTheConverterMakesAreRefused) {
  auto driver = GstDriver::FromDescription("videotestsrc is-live=true");
  ASSERT_NE(driver, nullptr);
  const FrameFormat before = driver->Format();
  for (FrameFormat f :
       {FrameFormat{0, 288, 24}, FrameFormat{352, -288, 24}, FrameFormat{352, 288, 32},
        FrameFormat{352, 288, 8}, FrameFormat{5000, 288, 24}}) {
    EXPECT_FALSE(driver->SetFormat(f)) << f.width << "x" << f.height << "x" << f.bitCount;
    EXPECT_EQ(driver->Format(), before);
  }
}

// A source slower than the reads: each read waits for a picture not handed over before.
TEST(GstDriverPacing, EachReadHandsANewPictureNeverOneTwice) {
  auto driver = GstDriver::FromDescription(
      "videotestsrc is-live=true pattern=ball ! video/x-raw,framerate=10/1");
  ASSERT_NE(driver, nullptr);
  ASSERT_TRUE(driver->SetFormat({176, 144, 24}));
  std::vector<uint8_t> frame(176 * 144 * 3);
  std::vector<uint32_t> taken;
  const auto start = Clock::now();
  while (taken.size() < 6 && Clock::now() - start < std::chrono::seconds(10)) {
    if (driver->ReadFrame(frame)) {
      ASSERT_TRUE(driver->CaptureTime().has_value());
      taken.push_back(*driver->CaptureTime());
    }
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  ASSERT_EQ(taken.size(), 6u);
  for (size_t i = 1; i < taken.size(); ++i) EXPECT_GT(taken[i], taken[i - 1]) << i;
  // Six pictures of a 10 per second source took at least the source's time for five.
  EXPECT_GE(seconds, 0.45);
}

// A reader much slower than the source gets the newest picture each time: its age stays
// within a few source periods instead of growing by the reader's period at every read.
TEST(GstDriverLatency, ASlowReaderGetsTheNewestPictureNotAQueue) {
  auto driver = GstDriver::FromDescription(
      "videotestsrc is-live=true ! video/x-raw,framerate=30/1,width=352,height=288");
  ASSERT_NE(driver, nullptr);
  std::vector<uint8_t> frame(352 * 288 * 3);
  for (int i = 0; i < 5; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ASSERT_TRUE(ReadOne(*driver, frame)) << i;
    ASSERT_TRUE(driver->CaptureTime().has_value());
    const uint32_t age = platform::MonotonicMilliseconds() - *driver->CaptureTime();
    EXPECT_LT(age, 400u) << "read " << i;
  }
}

TEST(GstDriverPackages, AMissingElementNamesTheDebianPackageThatHasIt) {
  struct Case {
    const char* element;
    const char* package;  // "" when unknown
  } cases[] = {
      {"v4l2src", "gstreamer1.0-plugins-good"},
      {"rtspsrc", "gstreamer1.0-plugins-good"},
      {"rtph264depay", "gstreamer1.0-plugins-good"},
      {"videotestsrc", "gstreamer1.0-plugins-base"},
      {"decodebin", "gstreamer1.0-plugins-base"},
      {"h264parse", "gstreamer1.0-plugins-bad"},
      {"vah264dec", "gstreamer1.0-plugins-bad"},
      {"vaapih264dec", "gstreamer1.0-vaapi"},
      {"avdec_h264", "gstreamer1.0-libav"},
      {"libcamerasrc", "gstreamer1.0-libcamera"},
      {"pipewiresrc", "gstreamer1.0-pipewire"},
      {"nosuchsrc", ""},
      {"rtp", ""},
      {"", ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(platform::capture::DebianPackageOfElement(c.element), c.package) << c.element;

  struct Need {
    const char* need;
    const char* package;
  } needs[] = {
      {"decoder-video/x-h264, stream-format=(string)avc", "gstreamer1.0-libav"},
      {"decoder-video/x-h265", "gstreamer1.0-libav"},
      {"decoder-video/x-vp8", "gstreamer1.0-plugins-good"},
      {"decoder-image/jpeg", "gstreamer1.0-plugins-good"},
      {"element-rtspsrc", "gstreamer1.0-plugins-good"},
      {"urisource-rtsp", "gstreamer1.0-plugins-good"},
      {"decoder-audio/mpeg", ""},
  };
  for (const auto& n : needs)
    EXPECT_EQ(platform::capture::DebianPackageOfNeed(n.need), n.package) << n.need;
}

TEST(GstDriverPackages, AnUnknownElementIsToldWithThePackageToInstall) {
  struct Case {
    const char* description;
    const char* element;  // the one that is missing
    const char* told;
  } cases[] = {
      {"nosuchsrc", "nosuchsrc", "no element 'nosuchsrc'"},
      {"videotestsrc ! avdec_h264", "avdec_h264", "gstreamer1.0-libav"},
      {"videotestsrc ! vaapipostproc", "vaapipostproc", "gstreamer1.0-vaapi"},
  };
  ASSERT_TRUE(gst_init_check(nullptr, nullptr, nullptr));
  for (const auto& c : cases) {
    if (GstElementFactory* f = gst_element_factory_find(c.element)) {
      gst_object_unref(f);
      continue;  // installed here
    }
    testing::internal::CaptureStderr();
    EXPECT_EQ(GstDriver::FromDescription(c.description), nullptr) << c.description;
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find(c.told), std::string::npos) << c.description << ": " << err;
  }
}

}  // namespace
