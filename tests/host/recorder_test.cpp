// The recorder in process, fed through the platform's observer of completed frames as a
// receiver feeds it: what it writes and from where, what it counts, a file that cannot take
// the frames, and the observer it puts back.
#include "host/recorder.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/observe/stream_frames.h"

namespace host {
namespace {

using Bytes = std::vector<uint8_t>;

std::string Path(const char* name) {
  return ::testing::TempDir() + "velmora_recorder_" + name + "_" + std::to_string(getpid()) +
         ".m4v";
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string Text(const Bytes& b) {
  return std::string(b.begin(), b.end());
}

// Frames shaped as our encoder makes them: a key frame with the stream's headers in front of
// its VOP, a key frame without them, a predicted frame.
// clang-format off
const Bytes kKeyWithHeaders = {0, 0, 1, 0xB0, 0x01,   // visual object sequence
                               0, 0, 1, 0x00,         // video object
                               0, 0, 1, 0x20, 0x08,   // video object layer
                               0, 0, 1, 0xB6, 0x10};  // VOP, intra
const Bytes kKeyWithoutHeaders = {0, 0, 1, 0xB6, 0x11};
const Bytes kPredicted = {0, 0, 1, 0xB6, 0x50, 0x51};
// clang-format on

void Complete(const Bytes& frame, bool key) {
  platform::NotifyStreamFrameCompleted(nullptr, frame, key);
}

TEST(HostRecorder, WritesFromTheFirstKeyFrameWithTheStreamsHeadersOn) {
  const std::string path = Path("from_key");
  std::string why;
  auto recorder = Recorder::Open(path, &why);
  ASSERT_TRUE(recorder) << why;
  // Before it: a predicted frame, and key frames a player could not start on (no headers,
  // or marked as no key frame).
  Complete(kPredicted, false);
  Complete(kKeyWithoutHeaders, true);
  Complete(kKeyWithHeaders, false);
  Complete(kKeyWithHeaders, true);
  // From it on, every frame, as it completes; an empty one has nothing to add.
  Complete(kPredicted, false);
  EXPECT_EQ(ReadFile(path), Text(kKeyWithHeaders) + Text(kPredicted)) << "written as they come";
  Complete({}, false);
  Complete(kKeyWithoutHeaders, true);
  EXPECT_TRUE(recorder->Finish(&why)) << why;
  Complete(kPredicted, false);  // after Finish: counted, not written

  EXPECT_EQ(ReadFile(path), Text(kKeyWithHeaders) + Text(kPredicted) + Text(kKeyWithoutHeaders));
  EXPECT_EQ(recorder->framesCompleted(), 7u);
  EXPECT_EQ(recorder->framesRecorded(), 3u);
  const Json summary = recorder->Summary();
  EXPECT_EQ(summary["file"], path);
  EXPECT_EQ(summary["frames_completed"], 7);
  EXPECT_EQ(summary["frames_recorded"], 3);
  EXPECT_EQ(summary["bytes_recorded"],
            kKeyWithHeaders.size() + kPredicted.size() + kKeyWithoutHeaders.size());
  std::remove(path.c_str());
}

TEST(HostRecorder, AFrameThatCannotBeWrittenFailsTheRecording) {
  std::string why;
  // A recording whose every write fails.
  const std::string full = Path("full");
  ASSERT_EQ(symlink("/dev/full", full.c_str()), 0);
  auto recorder = Recorder::Open(full, &why);
  ASSERT_TRUE(recorder) << why;
  Complete(kKeyWithHeaders, true);
  Complete(kPredicted, false);
  EXPECT_FALSE(recorder->Finish(&why));
  EXPECT_EQ(why, "No space left on device");
  EXPECT_EQ(recorder->framesCompleted(), 2u);
  EXPECT_EQ(recorder->framesRecorded(), 0u);

  std::remove(full.c_str());

  for (const char* name : {"/nonexistent-folder/x.m4v", "/nonexistent-folder/x.mkv"}) {
    EXPECT_FALSE(Recorder::Open(name, &why));
    EXPECT_EQ(why, "No such file or directory") << name;
  }
  EXPECT_FALSE(Recorder::Open(Path("kind") + ".avi", &why));
  EXPECT_EQ(why, "the file name ends in .m4v, .mkv or .mp4");
}

TEST(HostRecorder, NothingRecordedIsToldAndAnotherObserverHearsAlongside) {
  std::vector<size_t> seen;
  const auto other = platform::AddStreamFrameObserver(
      nullptr, [&](const platform::CompletedStreamFrame& f) { seen.push_back(f.bytes.size()); });
  {
    const std::string path = Path("nothing");
    std::string why;
    auto recorder = Recorder::Open(path, &why);
    ASSERT_TRUE(recorder);
    Complete(kPredicted, false);
    EXPECT_EQ(seen, std::vector<size_t>{kPredicted.size()}) << "a meter beside the recorder";
    EXPECT_FALSE(FinishRecording(recorder.get(), Console("recv")));
    std::remove(path.c_str());
  }
  Complete(kPredicted, false);
  EXPECT_EQ(seen, (std::vector<size_t>{kPredicted.size(), kPredicted.size()}));
  platform::RemoveStreamFrameObserver(other);
  EXPECT_TRUE(FinishRecording(nullptr, Console("recv")));
}

TEST(HostRecorder, AMuxedFileNeedsThePictureSizeFromTheStreamsHeaders) {
  // Our stand-in layer header says nothing a decoder can read: no track can be written.
  for (const char* kind : {".mkv", ".mp4"}) {
    const std::string path = Path("muxed") + kind;
    std::string why;
    auto recorder = Recorder::Open(path, &why);
    ASSERT_TRUE(recorder) << why;
    Complete(kKeyWithHeaders, true);
    Complete(kPredicted, false);
    EXPECT_FALSE(recorder->Finish(&why)) << kind;
    EXPECT_EQ(why, "the stream's headers give no picture size") << kind;
    EXPECT_EQ(recorder->framesRecorded(), 0u) << kind;
    std::remove(path.c_str());
  }
}

TEST(HostRecorder, KnowsTheHeadersAPlayerStartsOn) {
  struct Case {
    const char* what;
    Bytes frame;
    bool headers;
  } const cases[] = {
      {"our key frame", kKeyWithHeaders, true},
      {"a VOP alone", kKeyWithoutHeaders, false},
      {"a layer header at the end", {0x12, 0, 0, 1, 0x2F}, true},
      {"a start code cut short", {0x12, 0, 0, 1}, false},
      {"user data", {0, 0, 1, 0xB2, 'X'}, false},
      {"nothing", {}, false},
  };
  for (const Case& c : cases) EXPECT_EQ(CarriesStreamHeaders(c.frame), c.headers) << c.what;
}

}  // namespace
}  // namespace host
