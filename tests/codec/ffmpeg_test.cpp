// The stream our encoder writes decodes with a second, independent MPEG-4 decoder: ffmpeg's,
// run as a subprocess on a file of the raw elementary stream; and our decoded pictures, rows
// bottom-up, are ffmpeg's, at every picture size.
#include <gtest/gtest.h>
#include <unistd.h>

#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include "codec/limits.h"
#include "codec/testing/bt601_reference.h"
#include "codec/testing/test_sequence.h"
#include "net/wire_format.h"

namespace codec {
namespace {

using testing::Bt601BottomUpBgr;
using testing::DecoderSession;
using testing::EncodedFrame;
using testing::EncoderSession;
using testing::LumaPsnr;
using testing::PixelFormat;
using testing::PlanarBytes420;
using testing::Psnr;
using testing::TestFrame;

// Encodes a generated sequence at several picture sizes and checks the stream with ffmpeg as a
// second decoder. SetUp fills sources_ and frames_ in step, so one index names the same picture in
// both. WriteStream joins the encoded frames into a temporary file, and FfmpegDecode runs ffmpeg
// on it and converts the planes to bottom-up BGR. One test compares those pictures with our
// decoder's, the other starts the stream at a later key frame. Without a working ffmpeg the tests
// are skipped.
struct Size {
  const char* name;
  int32_t width;
  int32_t height;
  int32_t bitrate;
};

void PrintTo(const Size& s, std::ostream* os) {
  *os << s.name;
}

const Size kSizes[] = {
    {"QCIF", 176, 144, 128000},
    {"CIF", 352, 288, 284000},
    {"SixteenCIF", 1408, 1152, 4000000},
};

// Twelve frames at a key interval of 5 leave room for a key frame after the first, which the join
// test needs.
constexpr int kFrames = 12;
constexpr int32_t kKeyInterval = 5;

// A missing program makes the shell return a nonzero status, so this is false both when ffmpeg is
// absent and when it fails to run.
bool HaveFfmpeg() {
  return std::system("ffmpeg -version >/dev/null 2>&1") == 0;
}

// Runs ffmpeg on the stream in `input`; returns its pictures as the BT.601 reference makes
// them from ffmpeg's own planes (24-bit, bottom-up), with no colour conversion of ffmpeg's.
std::vector<std::vector<uint8_t>> FfmpegDecode(const std::string& input, int32_t width,
                                               int32_t height) {
  const std::string output = input + ".yuv";
  // The input format is named because a raw elementary stream has no container to identify it. -y
  // overwrites an old output file instead of asking, and yuv420p is the layout that PlanarBytes420
  // measures below.
  const std::string command = "ffmpeg -v error -y -threads 1 -f m4v -i '" + input +
                              "' -f rawvideo -pix_fmt yuv420p '" + output + "'";
  const int status = std::system(command.c_str());
  // std::system returns a wait status, so the exit code has to be unpacked. EXPECT does not leave
  // the function, so after a failed run the callers' check of the picture count is what stops the
  // test.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << command;
  std::ifstream in(output, std::ios::binary);
  // The extra parentheses around the first iterator keep this from being parsed as a function
  // declaration.
  const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                   std::istreambuf_iterator<char>());
  std::remove(output.c_str());
  const size_t picture = PlanarBytes420(width, height);
  std::vector<std::vector<uint8_t>> pictures;
  // Takes whole pictures only. At 176x144 one is 25344 luma bytes plus two chroma planes of 6336,
  // 38016 in all, so twelve frames need 456192 bytes. A leftover part fails the check after the
  // loop.
  for (size_t off = 0; off + picture <= bytes.size(); off += picture) {
    pictures.push_back(
        Bt601BottomUpBgr(std::span<const uint8_t>(bytes).subspan(off, picture), width, height));
  }
  EXPECT_EQ(bytes.size() % picture, 0u);
  return pictures;
}

// Compares only the length both spans share and gives 0 when either is empty. The bytes are
// widened to int so that a difference can be negative before abs.
int MaxDifference(std::span<const uint8_t> a, std::span<const uint8_t> b) {
  int most = 0;
  for (size_t i = 0; i < std::min(a.size(), b.size()); ++i) {
    most = std::max(most, std::abs(int{a[i]} - int{b[i]}));
  }
  return most;
}

class SecondDecoder : public ::testing::TestWithParam<Size> {
 protected:
  void SetUp() override {
    // A skip or a failed ASSERT in SetUp keeps the test body from running, so the tests can rely
    // on frames_ being complete.
    if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
    EncoderSession enc;
    ASSERT_TRUE(enc.Create(
        {width_, height_, GetParam().bitrate, kKeyInterval, net::kMaxReassemblableFrameBytes}));
    for (int t = 0; t < kFrames; ++t) {
      sources_.push_back(TestFrame(width_, height_, t, PixelFormat::kBgr24BottomUp));
      auto f = enc.Encode(sources_.back(), kKeyInterval);
      ASSERT_TRUE(f.has_value());
      frames_.push_back(std::move(*f));
    }
  }

  // Writes frames [first, end) as one elementary stream file and returns its path.
  std::string WriteStream(size_t first) {
    std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    // A parameterised test's name has a slash before the parameter, as in
    // "JoinsTheStreamAtALaterKeyFrame/CIF", which would otherwise be taken for a directory. The
    // process id keeps parallel runs off each other's files.
    std::replace(name.begin(), name.end(), '/', '_');
    const std::string path =
        ::testing::TempDir() + "velmora_codec_" + name + "_" + std::to_string(getpid()) + ".m4v";
    std::ofstream out(path, std::ios::binary);
    for (size_t i = first; i < frames_.size(); ++i) {
      out.write(reinterpret_cast<const char*>(frames_[i].bytes.data()),
                static_cast<std::streamsize>(frames_[i].bytes.size()));
    }
    return path;
  }

  const int32_t width_ = GetParam().width;
  const int32_t height_ = GetParam().height;
  std::vector<std::vector<uint8_t>> sources_;
  std::vector<EncodedFrame> frames_;
};

TEST_P(SecondDecoder, DecodesEveryFrameAsOurDecoderDoes) {
  const std::string path = WriteStream(0);
  const auto theirs = FfmpegDecode(path, width_, height_);
  std::remove(path.c_str());
  // One picture per encoded frame; this also makes indexing theirs[t] valid in the loop.
  ASSERT_EQ(theirs.size(), frames_.size());
  DecoderSession ours;
  ASSERT_TRUE(ours.Create(width_, height_));
  for (size_t t = 0; t < frames_.size(); ++t) {
    ASSERT_TRUE(ours.Decode(frames_[t].bytes));
    const std::span<const uint8_t> picture = ours.image;
    // The same pictures up to rounding in the conversion (measured: 2 at most, 55.6 dB), and
    // close to the source (38.9 dB at worst).
    EXPECT_LE(MaxDifference(theirs[t], picture), 2) << "frame " << t;
    // Stricter overall than the limit of 2: if every byte were off by 2, the usual 8-bit formula
    // would give only about 42.1 dB.
    EXPECT_GT(Psnr(theirs[t], picture), 52.0) << "frame " << t;
    EXPECT_GT(LumaPsnr(theirs[t], sources_[t]), 36.0) << "frame " << t;
  }
}

TEST_P(SecondDecoder, JoinsTheStreamAtALaterKeyFrame) {
  size_t join = 0;
  // Frame 0 is left out because it starts the stream anyway, so 0 can mean "not found". The loop
  // ends at the first later key frame.
  for (size_t i = 1; i < frames_.size() && join == 0; ++i) {
    if (frames_[i].key) join = i;
  }
  ASSERT_GT(join, 0u) << "no second key frame";
  const std::string path = WriteStream(join);
  const auto theirs = FfmpegDecode(path, width_, height_);
  std::remove(path.c_str());
  ASSERT_EQ(theirs.size(), frames_.size() - join);
  for (size_t t = 0; t < theirs.size(); ++t) {
    // ffmpeg's picture 0 is source picture join, hence the offset.
    EXPECT_GT(LumaPsnr(theirs[t], sources_[join + t]), 36.0) << "frame " << join + t;
  }
}

INSTANTIATE_TEST_SUITE_P(Sizes, SecondDecoder, ::testing::ValuesIn(kSizes),
                         [](const ::testing::TestParamInfo<Size>& info) {
                           return info.param.name;
                         });

}  // namespace
}  // namespace codec
