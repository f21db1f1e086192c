// The library check and the failure results of create, encode and decode, through a fake
// library behind the seam.
#include "codec/testing/fake_library.h"

#include <gtest/gtest.h>

#include <string>

#include "codec/decoder.h"
#include "codec/encoder.h"
#include "codec/library.h"
#include "codec/testing/test_sequence.h"
#include "net/wire_format.h"

namespace codec {
namespace {

using testing::DecoderSession;
using testing::EncoderSession;
using testing::FakeCodecLibrary;
using testing::PixelFormat;
using testing::TestFrame;

// Runs the codec's sessions and library check against a FakeCodecLibrary, which takes the real
// library's place for as long as the object lives. The tests build the fake before any session,
// give it a version, a result or a failure to report, then read the outcome from the session or
// record and from the fake's call counters. This first test uses no fake and pins the real
// library's version, and the last one shows that the real library is back once a fake is gone.
TEST(InitCodecLibrary, TheRealLibraryReportsTheVersionWeBuildAgainst) {
  // Starting from 7 instead of 0 shows that the call itself writes api_version.
  CodecInitRecord record{7, 7, 7};
  ASSERT_EQ(InitCodecLibrary(record), 0);
  EXPECT_EQ(record.api_version, ExpectedCodecVersion());
  // The literal pins the number: the check above would still pass if the library and
  // ExpectedCodecVersion() moved together.
  EXPECT_EQ(ExpectedCodecVersion(), 0x010307);
}

class ReportedVersion : public ::testing::TestWithParam<int32_t> {};

// InitCodecLibrary returns 0 for versions other than the expected one too, such as 0x010306, so a
// caller has to compare api_version itself.
TEST_P(ReportedVersion, ReachesTheRecord) {
  FakeCodecLibrary fake;
  fake.SetReportedVersion(GetParam());
  CodecInitRecord record{};
  ASSERT_EQ(InitCodecLibrary(record), 0);
  EXPECT_EQ(record.api_version, GetParam());
  EXPECT_EQ(fake.init_calls(), 1);
  EXPECT_EQ(fake.info_calls(), 1);
}

INSTANTIATE_TEST_SUITE_P(Versions, ReportedVersion,
                         ::testing::Values(0x010306, 0x010307, 0x010308, 0x20001));

// A failed initialisation stops before the version query, so api_version keeps the 0 it was given
// by the empty braces.
TEST(InitCodecLibrary, AFailedInitialisationIsReportedAndAsksNoVersion) {
  FakeCodecLibrary fake;
  fake.SetInitResult(-1);
  CodecInitRecord record{};
  EXPECT_EQ(InitCodecLibrary(record), -1);
  EXPECT_EQ(record.api_version, 0);
  EXPECT_EQ(fake.info_calls(), 0);
}

// No test code calls InitCodecLibrary here, so Create has to. The encoder and the decoder share
// that one initialisation, which is why the count stays at 1 after the second Create.
TEST(EnsureCodecLibrary, CreationInitialisesALibraryNobodyInitialised) {
  FakeCodecLibrary fake;
  EncoderSession enc;
  ASSERT_TRUE(enc.Create({176, 144, 150000, 40, net::kMaxReassemblableFrameBytes}));
  EXPECT_EQ(fake.init_calls(), 1);
  DecoderSession dec;
  ASSERT_TRUE(dec.Create(176, 144));
  EXPECT_EQ(fake.init_calls(), 1);  // once is enough
}

TEST(EnsureCodecLibrary, ALibraryThatCannotStartCreatesNothing) {
  FakeCodecLibrary fake;
  fake.SetInitResult(-1);
  EncoderSession enc;
  EXPECT_FALSE(enc.Create({176, 144, 150000, 40, net::kMaxReassemblableFrameBytes}));
  EXPECT_EQ(enc.last_result, kCodecFailure);
  DecoderSession dec;
  EXPECT_FALSE(dec.Create(176, 144));
  // Zero creates means both sessions gave up before asking the library for an instance.
  EXPECT_EQ(fake.encoder_creates(), 0);
  EXPECT_EQ(fake.decoder_creates(), 0);
}

const CodecResult kFailures[] = {kCodecOutOfMemory, kCodecBadArgument, kCodecFailure};

std::string ResultName(const ::testing::TestParamInfo<CodecResult>& info) {
  switch (info.param) {
    case kCodecOutOfMemory:
      return "OutOfMemory";
    case kCodecBadArgument:
      return "BadArgument";
    // Only kCodecFailure gets here from kFailures. A value added to that table needs its own case,
    // because gtest requires unique names within a suite.
    default:
      return "Failure";
  }
}

class Failures : public ::testing::TestWithParam<CodecResult> {
 protected:
  // As a fixture member the fake outlives the sessions, which are locals of the test body, so
  // their destructors still run against it.
  FakeCodecLibrary fake_;
};

TEST_P(Failures, EncoderCreationLeavesNoEncoder) {
  fake_.FailEncoderCreate(GetParam());
  EncoderSession enc;
  EXPECT_FALSE(enc.Create({352, 288, 250000, 40, net::kMaxReassemblableFrameBytes}));
  EXPECT_EQ(enc.last_result, GetParam());
  EXPECT_EQ(enc.encCreate.handle, nullptr);
  // A refused attempt is counted as well.
  EXPECT_EQ(fake_.encoder_creates(), 1);
  // The same session object must be able to create again after a failure, with nothing to reset by
  // hand.
  fake_.ClearFailures();
  EXPECT_TRUE(enc.Create({352, 288, 250000, 40, net::kMaxReassemblableFrameBytes}));
}

// The counter goes 1, 2 for the two good frames and 3 for the failed one. The frame after the
// failure must be a key frame, which sets the counter back to 1.
TEST_P(Failures, EncodingDropsTheFrameAndKeysTheNext) {
  EncoderSession enc;
  ASSERT_TRUE(enc.Create({176, 144, 150000, 40, net::kMaxReassemblableFrameBytes}));
  ASSERT_TRUE(enc.Encode(TestFrame(176, 144, 0, PixelFormat::kBgr24BottomUp), 40));
  ASSERT_TRUE(enc.Encode(TestFrame(176, 144, 1, PixelFormat::kBgr24BottomUp), 40));
  fake_.FailEncode(GetParam(), 1);
  EXPECT_FALSE(enc.Encode(TestFrame(176, 144, 2, PixelFormat::kBgr24BottomUp), 40));
  EXPECT_EQ(enc.last_result, GetParam());
  EXPECT_EQ(enc.encFrame.length, 0);
  EXPECT_EQ(enc.nFramesSinceKey.load(), 3u);  // counted, not reset
  const auto next = enc.Encode(TestFrame(176, 144, 3, PixelFormat::kBgr24BottomUp), 40);
  ASSERT_TRUE(next.has_value());
  EXPECT_TRUE(next->key);
  EXPECT_EQ(enc.nFramesSinceKey.load(), 1u);
  // Four calls for four frames: the failed encode reached the library once and was not retried.
  EXPECT_EQ(fake_.encodes(), 4);
}

TEST_P(Failures, DecoderCreationLeavesNoDecoder) {
  fake_.FailDecoderCreate(GetParam());
  DecoderSession dec;
  EXPECT_FALSE(dec.Create(352, 288));
  EXPECT_EQ(dec.last_result, GetParam());
  EXPECT_EQ(dec.decCreate.handle, nullptr);
  EXPECT_EQ(dec.decCreate.width, 352);  // the size is written on every call
}

TEST_P(Failures, DecodingFailsTheFrame) {
  EncoderSession enc;
  ASSERT_TRUE(enc.Create({176, 144, 150000, 40, net::kMaxReassemblableFrameBytes}));
  const auto frame = enc.Encode(TestFrame(176, 144, 0, PixelFormat::kBgr24BottomUp), 40);
  ASSERT_TRUE(frame.has_value());
  DecoderSession dec;
  ASSERT_TRUE(dec.Create(176, 144));
  fake_.FailDecode(GetParam(), 1);
  EXPECT_FALSE(dec.Decode(frame->bytes));
  EXPECT_EQ(dec.last_result, GetParam());
  EXPECT_TRUE(dec.Decode(frame->bytes));  // the injected failure was for one call
}

INSTANTIATE_TEST_SUITE_P(Results, Failures, ::testing::ValuesIn(kFailures), ResultName);

TEST(FakeCodecLibrary, CountsDestructionOncePerInstance) {
  FakeCodecLibrary fake;
  {
    EncoderSession enc;
    ASSERT_TRUE(enc.Create({176, 144, 150000, 40, net::kMaxReassemblableFrameBytes}));
    // Only the first Destroy may reach the library. The second call and the session's destructor
    // must find nothing left to destroy, or the count below would exceed 1.
    enc.Destroy();
    enc.Destroy();
    DecoderSession dec;
    ASSERT_TRUE(dec.Create(176, 144));
  }  // the decoder session destroys its decoder here
  EXPECT_EQ(fake.encoder_destroys(), 1);
  EXPECT_EQ(fake.decoder_destroys(), 1);
}

TEST(FakeCodecLibrary, PutsTheRealLibraryBackWhenDestroyed) {
  {
    FakeCodecLibrary fake;
    // If the fake stayed in place after this scope, the record below would hold 0x20000.
    fake.SetReportedVersion(0x20000);
  }
  CodecInitRecord record{};
  ASSERT_EQ(InitCodecLibrary(record), 0);
  EXPECT_EQ(record.api_version, ExpectedCodecVersion());
}

}  // namespace
}  // namespace codec
