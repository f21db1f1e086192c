// The picture size of what is sent comes from the capture connection: a video-in size set
// after InitCapture, by the sending control or by another one, changes nothing until the
// next connection. Every frame is the connected size, whole, and decodes to the driver's
// pictures.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "codec/vol_header.h"
#include "state/process_state.h"
#include "tests/capture/send_fixture.h"
#include "tests/capture/stream_check.h"
#include "tests/support/test_clock.h"

namespace capture::test {
namespace {

struct PictureCase {
  const char* connectedAs;
  int width;
  int height;
  const char* thenSet;
  bool byAnotherControl;
};

void PrintTo(const PictureCase& c, std::ostream* os) {
  *os << "connected as " << c.connectedAs << ", then " << c.thenSet
      << (c.byAnotherControl ? " by another control" : "");
}

class CaptureSendPictureTest : public CaptureSendFixture,
                               public ::testing::WithParamInterface<PictureCase> {
 protected:
  velmora::test::TestClock clock_;  // stopping's waits cost nothing
};

TEST_P(CaptureSendPictureTest, FramesKeepTheSizeTheConnectionWasMadeWith) {
  const PictureCase& c = GetParam();
  auto ctrl = Site({0, 0, 352, 288});
  auto other = Site({360, 0, 712, 288});
  Configure(**ctrl, c.connectedAs, "abc");
  ASSERT_TRUE((*ctrl)->InitCapture(0));
  ASSERT_EQ((c.byAnotherControl ? *other : *ctrl)->SetVideoInFormat(c.thenSet), 0);
  ASSERT_NE(state::VideoState().nVideoInWidth.load(), c.width);

  const uint16_t seq0 = state::VideoState().usSequence.load();
  receiver_.StartCollecting();
  ASSERT_TRUE((*ctrl)->SendVideo());
  const bool enough = WaitForFrames(seq0, 4);
  EXPECT_TRUE((*ctrl)->StopSend());
  const auto datagrams = receiver_.StopCollecting();
  ASSERT_TRUE(enough) << "no frames were taken";
  EXPECT_TRUE((*ctrl)->CloseCapture());

  std::vector<std::string> faults;
  const auto frames = GroupFrames(datagrams, faults);
  for (const auto& f : faults) ADD_FAILURE() << f;
  ASSERT_GE(frames.size(), 4u);
  // The key frames say the connected size.
  for (const ReceivedFrame& f : frames) {
    if (!f.marker) continue;
    const codec::VolScan scan = codec::ScanVolHeaders(f.payload);
    ASSERT_TRUE(scan.info.has_value()) << "a key frame without a picture size";
    EXPECT_EQ(scan.info->width, c.width);
    EXPECT_EQ(scan.info->height, c.height);
  }
  // Every frame decodes at that size to a picture of the driver, in capture order.
  const auto codes = DecodeBarcodes(frames, c.width, c.height);
  ASSERT_EQ(codes.size(), frames.size());
  for (size_t i = 0; i < codes.size(); ++i) {
    ASSERT_TRUE(codes[i].has_value()) << "frame " << i << " is not a whole picture";
    if (i > 0) {
      EXPECT_GT(*codes[i], *codes[i - 1]) << "frame " << i;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Orders, CaptureSendPictureTest,
                         ::testing::Values(PictureCase{"CIF", 352, 288, "4CIF", false},
                                           PictureCase{"4CIF", 704, 576, "CIF", false},
                                           PictureCase{"CIF", 352, 288, "4CIF", true},
                                           PictureCase{"CIF", 352, 288, "QCIF", false}),
                         [](const auto& info) {
                           return std::string(info.param.connectedAs) + "Then" +
                                  info.param.thenSet +
                                  (info.param.byAnotherControl ? "ByAnother" : "");
                         });

}  // namespace
}  // namespace capture::test
