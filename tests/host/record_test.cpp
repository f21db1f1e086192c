// velmora recv --record and velmora loopback --record run as a user runs them, the file read
// by ffmpeg's programs as a user's player reads it: ffprobe finds MPEG-4 video of the size
// sent with as many frames as the receiver completed, and ffmpeg decodes it without an
// error; in Matroska and MP4 each frame plays at the time it arrived; a file cut short, by a
// cut in the middle of a frame or by the receiver killed while it records, still plays up
// to where it ends.
#include <dirent.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/host/picture_check.h"
#include "tests/host/recv_while_sending.h"
#include "tests/host/velmora_process.h"
#include "tests/support/spawned_program.h"

namespace {

using host::test::Loopback;
using host::test::Outcome;
using host::test::RecvWhileSending;
using host::test::Runs;
using host::test::RunSpec;
using host::test::VelmoraProcess;
using host::test::WaitUntil;
using test_support::ReadFile;
using Json = nlohmann::json;

using Ran = test_support::ShellRun;
using test_support::RunShell;

struct Probe {
  std::string codec;
  int width = 0;
  int height = 0;
  long frames = -1;  // decoded by ffprobe
};

// ffprobe as a user asks it: the first video stream, its frames counted by decoding them.
std::optional<Probe> FfProbe(const std::string& path) {
  const Ran r = RunShell(
      "ffprobe -v error -count_frames -select_streams v:0 -show_entries "
      "stream=codec_name,width,height,nb_read_frames -of json '" +
      path + "'");
  if (r.status != 0) {
    ADD_FAILURE() << "ffprobe: " << r.output;
    return std::nullopt;
  }
  const Json j = Json::parse(r.output.substr(r.output.find('{')), nullptr, false);
  if (j.is_discarded() || !j.contains("streams") || j["streams"].empty()) {
    ADD_FAILURE() << "ffprobe found no video stream: " << r.output;
    return std::nullopt;
  }
  const Json& s = j["streams"][0];
  Probe p;
  p.codec = s.value("codec_name", "");
  p.width = s.value("width", 0);
  p.height = s.value("height", 0);
  p.frames = std::stol(s.value("nb_read_frames", "-1"));
  return p;
}

// ffmpeg decoding the whole file, as `ffmpeg -i FILE.m4v` does: what it says about errors.
Ran FfmpegDecode(const std::string& path) {
  return RunShell("ffmpeg -nostdin -v error -i '" + path + "' -f null -");
}

// Offsets of the VOP start codes (00 00 01 B6): one per frame of our encoder.
std::vector<size_t> VopOffsets(const std::string& bytes) {
  std::vector<size_t> at;
  for (size_t i = 0; i + 3 < bytes.size(); ++i) {
    if (bytes[i] == 0 && bytes[i + 1] == 0 && bytes[i + 2] == 1 &&
        static_cast<uint8_t>(bytes[i + 3]) == 0xB6)
      at.push_back(i);
  }
  return at;
}

// The times of the file's frames in milliseconds, in order, as ffprobe reads them.
std::vector<double> FrameTimesMs(const std::string& path) {
  const Ran r = RunShell(
      "ffprobe -v error -select_streams v:0 -show_entries packet=pts_time -of "
      "csv=p=0 '" +
      path + "'");
  EXPECT_EQ(r.status, 0) << r.output;
  std::vector<double> times;
  std::istringstream in(r.output);
  for (std::string line; std::getline(in, line);) times.push_back(std::stod(line) * 1000);
  return times;
}

// The file's duration in milliseconds as ffprobe gives it; -1 when it gives none.
double DurationMs(const std::string& path) {
  const Ran r =
      RunShell("ffprobe -v error -show_entries format=duration -of csv=p=0 '" + path + "'");
  EXPECT_EQ(r.status, 0) << r.output;
  return r.output.rfind("N/A", 0) == 0 ? -1 : std::stod(r.output) * 1000;
}

// The times the receiver drew its pictures, from its latency log.
std::vector<double> DrawnTimesMs(const std::string& log) {
  std::vector<double> times;
  std::istringstream in(ReadFile(log));
  for (std::string line; std::getline(in, line);) times.push_back(std::stod(line));
  return times;
}

constexpr double kFramePeriodMs = 100;  // the sender's 10 frames a second

void ExpectPlays(const std::string& path, int width, int height, long frames) {
  const auto probe = FfProbe(path);
  ASSERT_TRUE(probe.has_value());
  EXPECT_EQ(probe->codec, "mpeg4");
  EXPECT_EQ(probe->width, width);
  EXPECT_EQ(probe->height, height);
  EXPECT_EQ(probe->frames, frames);
  const Ran decoded = FfmpegDecode(path);
  EXPECT_EQ(decoded.status, 0) << decoded.output;
  EXPECT_EQ(decoded.output, "") << "ffmpeg reported errors";
}

TEST(HostRecord, RecvRecordsEveryFrameItCompletesAndACutFilePlaysToTheCut) {
  VelmoraProcess files;
  const std::string file = files.dir() + "/received.m4v";
  const uint16_t port = host::test::FreeLoopbackPort();
  RunSpec recv;
  recv.args = {"recv",      "--local", Loopback(port), "--size", "QCIF",
               "--seconds", "8",       "--record",     file};
  RunSpec send;
  send.args = {"send", "--remote", Loopback(port), "--size", "QCIF", "--seconds", "3"};
  const Runs runs = RecvWhileSending(recv, send);
  ASSERT_EQ(runs.send.status, 0) << runs.send.err;
  ASSERT_EQ(runs.recv.status, 0) << runs.recv.err;
  const auto r = runs.recv.Json();
  const auto s = runs.send.Json();
  ASSERT_TRUE(r && s) << runs.recv.out << runs.send.out;
  const Json& record = (*r)["record"];
  ASSERT_TRUE(record.is_object()) << r->dump();
  EXPECT_EQ(record["file"], file);

  // Every frame sent completed and went into the file, the first a key frame.
  const long frames = (*s)["frames_sent"].get<long>();
  ASSERT_GT(frames, 1);
  EXPECT_EQ(record["frames_completed"].get<long>(), frames);
  EXPECT_EQ(record["frames_recorded"].get<long>(), frames);
  EXPECT_EQ((*r)["frames_drawn"].get<long>(), frames);
  const std::string bytes = ReadFile(file);
  EXPECT_EQ(record["bytes_recorded"].get<size_t>(), bytes.size());
  ASSERT_EQ(VopOffsets(bytes).size(), static_cast<size_t>(frames));
  ExpectPlays(file, 176, 144, frames);

  // Cut in the middle of a frame: the frames before the cut still play.
  const std::vector<size_t> vops = VopOffsets(bytes);
  const size_t cutFrame = vops.size() / 2;
  const size_t cut = vops[cutFrame] + 8;
  const std::string cutFile = files.dir() + "/cut.m4v";
  std::ofstream(cutFile, std::ios::binary) << bytes.substr(0, cut);
  const auto probe = FfProbe(cutFile);
  ASSERT_TRUE(probe.has_value());
  EXPECT_EQ(probe->width, 176);
  EXPECT_GE(probe->frames, static_cast<long>(cutFrame));
  EXPECT_LE(probe->frames, static_cast<long>(cutFrame) + 1);
  EXPECT_EQ(FfmpegDecode(cutFile).status, 0);
}

TEST(HostRecord, LoopbackRecordsWhatItsReceiverCompletes) {
  VelmoraProcess velmora;
  const std::string file = velmora.dir() + "/loopback.m4v";
  const Outcome o = velmora.Run({"loopback", "--size", "CIF", "--seconds", "3", "--record", file});
  ASSERT_EQ(o.status, 0) << o.err;
  const auto j = o.Json();
  ASSERT_TRUE(j.has_value()) << o.out;
  const Json& record = (*j)["record"];
  ASSERT_TRUE(record.is_object()) << j->dump();
  const long drawn = (*j)["receiver"]["frames_drawn"].get<long>();
  ASSERT_GT(drawn, 0);
  EXPECT_EQ(record["frames_completed"].get<long>(), drawn);
  EXPECT_EQ(record["frames_recorded"].get<long>(), drawn);
  ExpectPlays(file, 352, 288, drawn);
}

TEST(HostRecord, MatroskaKeepsTheTimeEachFrameArrivedAt) {
  VelmoraProcess files;
  const std::string file = files.dir() + "/received.mkv";
  const std::string log = files.dir() + "/drawn.log";
  const uint16_t port = host::test::FreeLoopbackPort();
  RunSpec recv;
  recv.args = {"recv", "--local",  Loopback(port), "--size",        "QCIF", "--seconds",
               "8",    "--record", file,           "--latency-log", log};
  RunSpec send;
  send.args = {"send", "--remote", Loopback(port), "--size", "QCIF", "--seconds", "3"};
  const Runs runs = RecvWhileSending(recv, send);
  ASSERT_EQ(runs.recv.status, 0) << runs.recv.err;
  const auto r = runs.recv.Json();
  ASSERT_TRUE(r) << runs.recv.out;
  const long frames = (*r)["record"]["frames_recorded"].get<long>();
  ASSERT_GT(frames, 10);
  ExpectPlays(file, 176, 144, frames);

  // Each frame at the time it was drawn, which is when it arrived, from the first on.
  const std::vector<double> times = FrameTimesMs(file);
  const std::vector<double> drawn = DrawnTimesMs(log);
  ASSERT_EQ(times.size(), static_cast<size_t>(frames));
  ASSERT_EQ(drawn.size(), times.size());
  for (size_t i = 0; i < times.size(); ++i) {
    EXPECT_NEAR(times[i] - times[0], drawn[i] - drawn[0], kFramePeriodMs) << "frame " << i;
  }
  // Three seconds of video at 10 a second plays for about three seconds.
  EXPECT_NEAR(DurationMs(file), drawn.back() - drawn.front() + kFramePeriodMs, kFramePeriodMs);
  EXPECT_NEAR(DurationMs(file), frames * kFramePeriodMs, 2 * kFramePeriodMs);
}

TEST(HostRecord, Mp4PlaysAtTheRateSentAndACutFilePlaysToTheCut) {
  VelmoraProcess velmora;
  const std::string file = velmora.dir() + "/loopback.mp4";
  const Outcome o = velmora.Run({"loopback", "--size", "QCIF", "--seconds", "3", "--record", file});
  ASSERT_EQ(o.status, 0) << o.err;
  const auto j = o.Json();
  ASSERT_TRUE(j.has_value()) << o.out;
  const long frames = (*j)["record"]["frames_recorded"].get<long>();
  ASSERT_GT(frames, 10);
  ExpectPlays(file, 176, 144, frames);
  const std::vector<double> times = FrameTimesMs(file);
  ASSERT_EQ(times.size(), static_cast<size_t>(frames));
  for (size_t i = 0; i < times.size(); ++i)
    EXPECT_NEAR(times[i] - times[0], i * kFramePeriodMs, kFramePeriodMs) << "frame " << i;
  EXPECT_NEAR(DurationMs(file), frames * kFramePeriodMs, kFramePeriodMs);

  // Cut in the middle of a frame: the fragments before it still play.
  const std::string bytes = ReadFile(file);
  const std::vector<size_t> vops = VopOffsets(bytes);
  const size_t cutFrame = vops.size() / 2;
  const std::string cutFile = velmora.dir() + "/cut.mp4";
  std::ofstream(cutFile, std::ios::binary) << bytes.substr(0, vops[cutFrame] + 8);
  const auto probe = FfProbe(cutFile);
  ASSERT_TRUE(probe.has_value());
  EXPECT_EQ(probe->frames, static_cast<long>(cutFrame));
  EXPECT_EQ(FfmpegDecode(cutFile).status, 0);
}

// The velmora process recording into path, found by its command line.
pid_t RecorderProcess(const std::string& path) {
  DIR* proc = opendir("/proc");
  if (proc == nullptr) return -1;
  pid_t found = -1;
  while (dirent* e = readdir(proc)) {
    const pid_t pid = static_cast<pid_t>(std::atol(e->d_name));
    if (pid <= 0) continue;
    std::string cmdline = ReadFile("/proc/" + std::string(e->d_name) + "/cmdline");
    for (char& c : cmdline) c = c == '\0' ? ' ' : c;
    if (cmdline.find(" recv ") != std::string::npos &&
        cmdline.find(" " + path + " ") != std::string::npos) {
      found = pid;
      break;
    }
  }
  closedir(proc);
  return found;
}

class HostRecordCrash : public ::testing::TestWithParam<const char*> {};

TEST_P(HostRecordCrash, AFileCutShortByACrashPlaysUpToItsEnd) {
  VelmoraProcess files;
  const std::string file = files.dir() + "/crashed" + GetParam();
  const uint16_t port = host::test::FreeLoopbackPort();
  RunSpec recv;
  recv.args = {"recv",      "--local", Loopback(port), "--size", "QCIF",
               "--seconds", "30",      "--record",     file};
  RunSpec send;
  send.args = {"send", "--remote", Loopback(port), "--size", "QCIF", "--seconds", "4"};
  bool killed = false;
  const Runs runs = RecvWhileSending(recv, send, [&](const std::string&) {
    // Killed once it has written a few frames, in the middle of the stream.
    const bool recording =
        WaitUntil([&] { return VopOffsets(ReadFile(file)).size() >= 8; }, std::chrono::seconds(60));
    ASSERT_TRUE(recording) << "nothing was recorded";
    const pid_t pid = RecorderProcess(file);
    ASSERT_GT(pid, 0);
    killed = kill(pid, SIGKILL) == 0;
  });
  ASSERT_TRUE(killed);
  EXPECT_EQ(runs.recv.status, 128 + SIGKILL);
  const size_t frames = VopOffsets(ReadFile(file)).size();
  EXPECT_GE(frames, 8u);
  ExpectPlays(file, 176, 144, static_cast<long>(frames));
}

INSTANTIATE_TEST_SUITE_P(Kinds, HostRecordCrash, ::testing::Values(".m4v", ".mkv"),
                         [](const auto& info) { return std::string(info.param + 1); });

TEST(HostRecord, AFileThatCannotBeWrittenIsRefused) {
  VelmoraProcess velmora;
  const Outcome o = velmora.Run({"recv", "--local", Loopback(host::test::FreeLoopbackPort()),
                                 "--record", velmora.dir() + "/no/such/folder/x.m4v"});
  EXPECT_EQ(o.status, 2) << o.err;
  EXPECT_NE(o.err.find("--record: cannot write into the folder"), std::string::npos) << o.err;
  const Outcome avi = velmora.Run({"recv", "--local", Loopback(host::test::FreeLoopbackPort()),
                                   "--record", velmora.dir() + "/x.avi"});
  EXPECT_EQ(avi.status, 2) << avi.err;
  EXPECT_NE(avi.err.find("x.avi': the file name ends in .m4v, .mkv or .mp4"), std::string::npos)
      << avi.err;
  const Outcome help = velmora.Run({"help", "loopback"});
  EXPECT_NE(help.out.find("--record FILE"), std::string::npos) << help.out;
}

}  // namespace
