// The stream our encoder writes decodes with a second, independent MPEG-4 decoder: ffmpeg's,
// run as a subprocess on a file of the raw elementary stream.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "codec/limits.h"
#include "codec/testing/test_sequence.h"
#include "net/wire_format.h"

namespace codec {
namespace {

using testing::DecoderSession;
using testing::EncodedFrame;
using testing::EncoderSession;
using testing::LumaPsnr;
using testing::PixelFormat;
using testing::TestFrame;

constexpr int32_t kW = 352;
constexpr int32_t kH = 288;
constexpr int kFrames = 12;
constexpr int32_t kKeyInterval = 5;

bool HaveFfmpeg() {
  return std::system("ffmpeg -version >/dev/null 2>&1") == 0;
}

// Runs ffmpeg on the stream in `input`; returns its 24-bit top-down pictures.
std::vector<std::vector<uint8_t>> FfmpegDecode(const std::string& input) {
  const std::string output = input + ".bgr";
  const std::string command = "ffmpeg -v error -y -threads 1 -f m4v -i '" + input +
                              "' -f rawvideo -pix_fmt bgr24 '" + output + "'";
  const int status = std::system(command.c_str());
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << command;
  std::ifstream in(output, std::ios::binary);
  const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                   std::istreambuf_iterator<char>());
  std::remove(output.c_str());
  const size_t picture = PictureBytes24(kW, kH);
  std::vector<std::vector<uint8_t>> pictures;
  for (size_t off = 0; off + picture <= bytes.size(); off += picture) {
    pictures.emplace_back(bytes.begin() + static_cast<long>(off),
                          bytes.begin() + static_cast<long>(off + picture));
  }
  EXPECT_EQ(bytes.size() % picture, 0u);
  return pictures;
}

// ffmpeg writes rows top-down; our pictures are bottom-up.
std::vector<uint8_t> FlipRows(const std::vector<uint8_t>& top_down) {
  std::vector<uint8_t> out(top_down.size());
  const size_t row = static_cast<size_t>(kW) * 3;
  for (int32_t y = 0; y < kH; ++y) {
    std::copy_n(top_down.begin() + static_cast<long>(y * row), row,
                out.begin() + static_cast<long>((kH - 1 - y) * row));
  }
  return out;
}

class SecondDecoder : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
    EncoderSession enc;
    ASSERT_TRUE(enc.Create({kW, kH, 284000, kKeyInterval, net::kMaxReassemblableFrameBytes}));
    for (int t = 0; t < kFrames; ++t) {
      sources_.push_back(TestFrame(kW, kH, t, PixelFormat::kBgr24BottomUp));
      auto f = enc.Encode(sources_.back(), kKeyInterval);
      ASSERT_TRUE(f.has_value());
      frames_.push_back(std::move(*f));
    }
  }

  // Writes frames [first, end) as one elementary stream file and returns its path.
  std::string WriteStream(size_t first) {
    const std::string path = ::testing::TempDir() + "velmora_codec_" +
                             ::testing::UnitTest::GetInstance()->current_test_info()->name() +
                             ".m4v";
    std::ofstream out(path, std::ios::binary);
    for (size_t i = first; i < frames_.size(); ++i) {
      out.write(reinterpret_cast<const char*>(frames_[i].bytes.data()),
                static_cast<std::streamsize>(frames_[i].bytes.size()));
    }
    return path;
  }

  std::vector<std::vector<uint8_t>> sources_;
  std::vector<EncodedFrame> frames_;
};

TEST_F(SecondDecoder, DecodesEveryFrameAsOurDecoderDoes) {
  const std::string path = WriteStream(0);
  const auto theirs = FfmpegDecode(path);
  std::remove(path.c_str());
  ASSERT_EQ(theirs.size(), frames_.size());
  DecoderSession ours;
  ASSERT_TRUE(ours.Create(kW, kH));
  for (size_t t = 0; t < frames_.size(); ++t) {
    ASSERT_TRUE(ours.Decode(frames_[t].bytes));
    const std::vector<uint8_t> flipped = FlipRows(theirs[t]);
    // The same pictures up to the two libraries' colour conversions (measured 53.7 dB), and
    // close to the source (measured 39.3 dB at worst).
    EXPECT_GT(LumaPsnr(flipped, ours.image), 48.0) << "frame " << t;
    EXPECT_GT(LumaPsnr(flipped, sources_[t]), 36.0) << "frame " << t;
  }
}

TEST_F(SecondDecoder, JoinsTheStreamAtALaterKeyFrame) {
  size_t join = 0;
  for (size_t i = 1; i < frames_.size() && join == 0; ++i) {
    if (frames_[i].key) join = i;
  }
  ASSERT_GT(join, 0u) << "no second key frame";
  const std::string path = WriteStream(join);
  const auto theirs = FfmpegDecode(path);
  std::remove(path.c_str());
  ASSERT_EQ(theirs.size(), frames_.size() - join);
  for (size_t t = 0; t < theirs.size(); ++t) {
    EXPECT_GT(LumaPsnr(FlipRows(theirs[t]), sources_[join + t]), 36.0) << "frame " << join + t;
  }
}

}  // namespace
}  // namespace codec
