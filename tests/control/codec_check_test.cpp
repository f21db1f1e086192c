// The codec library check of construction, through a fake library behind the codec seam:
// every release of the 1.3 series passes whatever its patch number, an earlier series is
// older and a later one newer, each failure with its box's text.
#include "control/codec_check.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "codec/testing/fake_library.h"

namespace control {
namespace {

constexpr const char* kOlder = "xvid implements an older api version; reinstall";
constexpr const char* kNewer = "xvid implements a newer api version; reinstall";

TEST(ControlCodecCheck, TheReleaseSeriesDecidesAndThePatchNumberDoesNot) {
  const struct {
    const char* name;
    int initResult;
    int32_t version;  // what the library reports as running
    CodecCheck expected;
    const char* box;  // null: none
  } cases[] = {
      {"1.3.7, built against", 0, 0x010307, CodecCheck::kReady, nullptr},
      {"1.3.0", 0, 0x010300, CodecCheck::kReady, nullptr},
      {"1.3.6", 0, 0x010306, CodecCheck::kReady, nullptr},
      {"1.3.8", 0, 0x010308, CodecCheck::kReady, nullptr},
      {"1.3.255", 0, 0x0103FF, CodecCheck::kReady, nullptr},
      {"1.2.255", 0, 0x0102FF, CodecCheck::kOlderApi, kOlder},
      {"1.0.0", 0, 0x010000, CodecCheck::kOlderApi, kOlder},
      {"0.0.0", 0, 0, CodecCheck::kOlderApi, kOlder},
      {"1.4.0", 0, 0x010400, CodecCheck::kNewerApi, kNewer},
      {"1.10.0", 0, 0x010A00, CodecCheck::kNewerApi, kNewer},
      {"2.0.0", 0, 0x020000, CodecCheck::kNewerApi, kNewer},
      // The classic interface number 2.1 reads as release 2.0.1.
      {"classic 2.1", 0, 0x20001, CodecCheck::kNewerApi, kNewer},
      {"init failed", -1, 0x010307, CodecCheck::kInitFailed, "xvid_init() failed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    codec::testing::FakeCodecLibrary library;
    library.SetInitResult(c.initResult);
    library.SetReportedVersion(c.version);
    const CodecCheck result = CheckCodecLibrary();
    EXPECT_EQ(result, c.expected);
    const char* box = CodecCheckMessage(result);
    EXPECT_EQ(box ? std::string(box) : "(none)", c.box ? std::string(c.box) : "(none)");
    EXPECT_EQ(library.init_calls(), 1);
  }
}

}  // namespace
}  // namespace control
