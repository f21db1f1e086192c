// The session description of the stream the bridge sends, read back as a player reads it,
// and the descriptions it refuses to take a stream from, each with the reason a user reads.
#include <gtest/gtest.h>

#include <string>

#include "bridge/sdp.h"

namespace bridge {
namespace {

const std::basic_string<uint8_t> kConfig = {0x00, 0x00, 0x01, 0xB0, 0x03, 0x00, 0x00, 0x01,
                                            0xB5, 0x09, 0x00, 0x00, 0x01, 0x20, 0x00, 0x86};

TEST(Sdp, WrittenIsReadBack) {
  SdpVideo v;
  v.address = "127.0.0.1";
  v.port = 7200;
  v.payloadType = 96;
  v.profileLevel = 3;
  v.config = kConfig;
  const std::string text = WriteSdp(v);
  EXPECT_NE(text.find("a=rtpmap:96 MP4V-ES/90000\r\n"), std::string::npos) << text;
  EXPECT_NE(text.find("profile-level-id=3;config=000001b003000001b509000001200086"),
            std::string::npos)
      << text;
  const SdpRead read = ReadSdp(text);
  ASSERT_TRUE(read.video.has_value()) << read.error;
  EXPECT_EQ(read.video->address, "127.0.0.1");
  EXPECT_EQ(read.video->port, 7200);
  EXPECT_EQ(read.video->payloadType, 96);
  EXPECT_EQ(read.video->profileLevel, 3);
  EXPECT_EQ(read.video->config, kConfig);
}

TEST(Sdp, AGroupAddressCarriesItsScope) {
  SdpVideo v;
  v.address = "239.1.2.3";
  v.port = 5004;
  v.ttl = 4;
  v.config = kConfig;
  const std::string text = WriteSdp(v);
  EXPECT_NE(text.find("c=IN IP4 239.1.2.3/4\r\n"), std::string::npos) << text;
  const SdpRead read = ReadSdp(text);
  ASSERT_TRUE(read.video.has_value()) << read.error;
  EXPECT_EQ(read.video->address, "239.1.2.3");
}

// What other senders write: ffmpeg's -sdp_file, a camera's DESCRIBE answer.
struct Taken {
  const char* name;
  const char* text;
  uint16_t port;
  int payloadType;
  const char* address;
};

const Taken kTaken[] = {
    {"FfmpegsOwn",
     "v=0\no=- 0 0 IN IP4 127.0.0.1\ns=No Name\nc=IN IP4 127.0.0.1\nt=0 0\n"
     "a=tool:libavformat 59.27.100\nm=video 7300 RTP/AVP 96\nb=AS:200\n"
     "a=rtpmap:96 MP4V-ES/90000\n"
     "a=fmtp:96 profile-level-id=1; config=000001B0010000\n",
     7300, 96, "127.0.0.1"},
    {"AudioFirstThenVideoWithItsOwnAddress",
     "v=0\r\nc=IN IP4 192.0.2.1\r\nm=audio 5000 RTP/AVP 0\r\na=rtpmap:0 PCMU/8000\r\n"
     "m=video 5002 RTP/AVP 97\r\nc=IN IP4 127.0.0.2\r\na=rtpmap:97 mp4v-es/90000\r\n"
     "a=fmtp:97 config=000001b0f5\r\n",
     5002, 97, "127.0.0.2"},
    {"SecondVideoIgnored",
     "v=0\nc=IN IP4 127.0.0.1\nm=video 4000 RTP/AVP 96\na=rtpmap:96 MP4V-ES/90000\n"
     "a=fmtp:96 config=00000120\nm=video 4002 RTP/AVP 98\na=rtpmap:98 H264/90000\n",
     4000, 96, "127.0.0.1"},
};

class SdpTaken : public ::testing::TestWithParam<Taken> {};

TEST_P(SdpTaken, GivesTheVideoStream) {
  const Taken& c = GetParam();
  const SdpRead read = ReadSdp(c.text);
  ASSERT_TRUE(read.video.has_value()) << read.error;
  EXPECT_EQ(read.video->port, c.port);
  EXPECT_EQ(read.video->payloadType, c.payloadType);
  EXPECT_EQ(read.video->address, c.address);
  EXPECT_FALSE(read.video->config.empty());
}

INSTANTIATE_TEST_SUITE_P(Sdp, SdpTaken, ::testing::ValuesIn(kTaken),
                         [](const auto& info) { return std::string(info.param.name); });

struct Refused {
  const char* name;
  const char* text;
  const char* reason;  // a part of the message
};

constexpr const char* kHead = "v=0\nc=IN IP4 127.0.0.1\nt=0 0\n";

const Refused kRefused[] = {
    {"NoVideo", "v=0\nm=audio 5000 RTP/AVP 0\na=rtpmap:0 PCMU/8000\n", "no video stream"},
    {"Empty", "", "no video stream"},
    {"H264", "m=video 5000 RTP/AVP 96\na=rtpmap:96 H264/90000\na=fmtp:96 packetization-mode=1\n",
     "H264, not MPEG-4 visual"},
    {"StaticPayloadTypeWithoutRtpmap", "m=video 5000 RTP/AVP 26\n", "of no named codec"},
    {"NoConfig",
     "m=video 5000 RTP/AVP 96\na=rtpmap:96 MP4V-ES/90000\na=fmtp:96 profile-level-id=1\n",
     "no config="},
    {"NoFmtp", "m=video 5000 RTP/AVP 96\na=rtpmap:96 MP4V-ES/90000\n", "no config="},
    {"ConfigOfAnotherPayloadType",
     "m=video 5000 RTP/AVP 96\na=rtpmap:96 MP4V-ES/90000\na=fmtp:97 config=000001b0f5\n",
     "no config="},
    {"OddHex", "m=video 5000 RTP/AVP 96\na=rtpmap:96 MP4V-ES/90000\na=fmtp:96 config=000001b\n",
     "not hex"},
    {"NotHex", "m=video 5000 RTP/AVP 96\na=rtpmap:96 MP4V-ES/90000\na=fmtp:96 config=00zz01b0\n",
     "not hex"},
    {"ConfigWithoutHeaders",
     "m=video 5000 RTP/AVP 96\na=rtpmap:96 MP4V-ES/90000\na=fmtp:96 config=0102030405\n",
     "no MPEG-4 stream headers"},
    {"ClockRate",
     "m=video 5000 RTP/AVP 96\na=rtpmap:96 MP4V-ES/9000\na=fmtp:96 config=000001b0f5\n",
     "clock rate"},
    {"ClockRateLonger",
     "m=video 5000 RTP/AVP 96\na=rtpmap:96 MP4V-ES/900000\na=fmtp:96 config=000001b0f5\n",
     "clock rate"},
    {"NoClockRate", "m=video 5000 RTP/AVP 96\na=rtpmap:96 MP4V-ES\na=fmtp:96 config=000001b0f5\n",
     "clock rate"},
    {"NoPort", "m=video x RTP/AVP 96\na=rtpmap:96 MP4V-ES/90000\n", "no port or payload type"},
    {"PortTooLarge", "m=video 70000 RTP/AVP 96\n", "no port or payload type"},
    {"NoPayloadType", "m=video 5000 RTP/AVP\n", "no port or payload type"},
};

class SdpRefused : public ::testing::TestWithParam<Refused> {};

TEST_P(SdpRefused, SaysWhy) {
  const Refused& c = GetParam();
  const std::string text =
      std::string(c.name == std::string("NoVideo") || c.name == std::string("Empty") ? "" : kHead) +
      c.text;
  const SdpRead read = ReadSdp(text);
  EXPECT_FALSE(read.video.has_value());
  EXPECT_NE(read.error.find(c.reason), std::string::npos) << read.error;
}

INSTANTIATE_TEST_SUITE_P(Sdp, SdpRefused, ::testing::ValuesIn(kRefused),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace bridge
