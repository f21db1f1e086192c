// velmora send run as a user runs it: its datagrams caught by a test socket on loopback and
// compared with its JSON summary; one row per way a run can end, with its exit status and
// what it said; and a camera piped in by ffmpeg.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "control/error_messages.h"
#include "platform/win/codepage.h"
#include "tests/capture/stream_check.h"
#include "tests/host/velmora_process.h"
#include "tests/platform/vfw/y4m_writer.h"
#include "tests/support/udp_receiver.h"

namespace {

using host::test::Joined;
using host::test::Outcome;
using host::test::RunSpec;
using host::test::VelmoraProcess;

bool Has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// Received frames of one run, checked against the rules of the datagram format.
std::vector<capture::test::ReceivedFrame> Frames(const std::vector<capture::test::Datagram>& got) {
  // GroupFrames reports broken rules as texts. Each becomes a failure that does not stop the test,
  // and the frames are returned all the same, so a caller must still check that there are any.
  std::vector<std::string> faults;
  auto frames = capture::test::GroupFrames(got, faults);
  for (const auto& f : faults) ADD_FAILURE() << f;
  return frames;
}

// A YUV4MPEG2 file of `pictures` flat pictures at width x height.
std::string WriteClip(const std::string& dir, int width, int height, int pictures) {
  // The colour's first component grows by 40 with each picture, so up to seven pictures (0 to 240)
  // stay within a byte.
  std::vector<std::vector<uint8_t>> all;
  for (int i = 0; i < pictures; ++i) {
    all.push_back(velmora::test::MakePicture(
        width, height, [i](int, int) { return velmora::test::ToYuv(40 * i, 200, 90); }));
  }
  // Only the width is in the name: a second clip of the same width in the same directory replaces
  // the first.
  const std::string path = dir + "/clip-" + std::to_string(width) + ".y4m";
  std::ofstream(path, std::ios::binary) << velmora::test::Y4mFile(
      "YUV4MPEG2 W" + std::to_string(width) + " H" + std::to_string(height), all);
  return path;
}

TEST(HostSend, StreamsAndItsSummaryCountsWhatArrived) {
  VelmoraProcess velmora;
  velmora::test::UdpReceiver receiver;
  // Collecting starts before the program does, so its first datagram is not missed; the exact
  // counts below need that.
  receiver.StartCollecting();
  // A name that JSON must escape, and that the datagrams carry as it is.
  const std::string name = "h\"o\\st";
  const Outcome o = velmora.Run({"send", "--remote", "127.0.0.1:" + std::to_string(receiver.Port()),
                                 "--size", "qcif", "--name", name, "--seconds", "3", "--progress",
                                 "--snapshot", velmora.dir() + "/preview.png"});
  // Stopped only after the run has ended, when there is nothing more to be sent.
  const auto datagrams = receiver.StopCollecting();
  ASSERT_EQ(o.status, 0) << o.err;

  const auto summary = o.Json();
  ASSERT_TRUE(summary.has_value()) << o.out;
  EXPECT_GT((*summary)["frames_captured"].get<int>(), 0);
  EXPECT_GE((*summary)["seconds"].get<double>(), 3.0);
  EXPECT_EQ((*summary)["name"], name);
  // Given in lower case above, reported in upper case.
  EXPECT_EQ((*summary)["size"], "QCIF");
  EXPECT_EQ((*summary)["remote"], "127.0.0.1:" + std::to_string(receiver.Port()));
  EXPECT_EQ((*summary)["snapshot"], velmora.dir() + "/preview.png");

  ASSERT_FALSE(datagrams.empty());
  EXPECT_EQ((*summary)["datagrams_sent"].get<size_t>(), datagrams.size());
  size_t bytes = 0;
  // Whole datagrams are added up, headers included, for that is what bytes_sent counts.
  for (const auto& d : datagrams) bytes += d.size();
  EXPECT_EQ((*summary)["bytes_sent"].get<size_t>(), bytes);

  const auto frames = Frames(datagrams);
  ASSERT_FALSE(frames.empty());
  // Only the first six characters, the length of the name, are compared, as the block may be
  // longer than the name in it.
  EXPECT_EQ(frames.front().nameBlock.substr(0, name.size()), name);

  // Progress was asked for although standard error is a file; the preview was written.
  EXPECT_TRUE(Has(o.err, "velmora send: 1s frames")) << o.err;
  EXPECT_GT(std::filesystem::file_size(velmora.dir() + "/preview.png"), 0u);
}

// On a terminal the progress line is rewritten in place, as ffmpeg's is, and ended once
// before anything else is told; elsewhere, with --progress, it is a line a second.
TEST(HostSend, ProgressIsOneLineRewrittenInPlaceOnATerminal) {
  VelmoraProcess velmora;
  velmora::test::UdpReceiver receiver;
  receiver.StartCollecting();
  RunSpec spec;
  spec.args = {"send",      "--remote", "127.0.0.1:" + std::to_string(receiver.Port()),
               "--seconds", "3.5",      "--size",
               "QCIF",      "--fps",    "25"};
  spec.terminal = true;
  const Outcome o = velmora.Run(spec);
  receiver.StopCollecting();
  ASSERT_EQ(o.status, 0) << o.err;
  // The warning first, on a line of its own; then each second's line over the last one.
  const std::string warning = "velmora send: --fps 25: the 24-bit capture gives 10 frames a second";
  EXPECT_EQ(o.err.rfind(warning, 0), 0u) << o.err;
  const std::string progress = o.err.substr(o.err.find('\n') + 1);
  for (const char* second : {"1s", "2s", "3s"}) {
    EXPECT_TRUE(Has(progress, std::string("\rvelmora send: ") + second + " frames")) << o.err;
  }
  // Every progress line clears what the longer one before it left, and one newline ends
  // them all, before the summary.
  EXPECT_EQ(std::count(progress.begin(), progress.end(), '\n'), 1) << o.err;
  EXPECT_EQ(progress.back(), '\n') << o.err;
  EXPECT_EQ(std::count(progress.begin(), progress.end(), '\r'),
            static_cast<long>(std::count(progress.begin(), progress.end(), '\033')))
      << o.err;
  EXPECT_TRUE(o.Json().has_value()) << o.out;

  // A file with --progress: whole lines, one a second, no carriage return.
  const Outcome file =
      velmora.Run({"send", "--remote", "127.0.0.1:" + std::to_string(receiver.Port()), "--seconds",
                   "2.5", "--progress"});
  EXPECT_EQ(file.status, 0) << file.err;
  EXPECT_EQ(file.err.find('\r'), std::string::npos) << file.err;
  EXPECT_TRUE(Has(file.err, "velmora send: 1s frames")) << file.err;
  EXPECT_TRUE(Has(file.err, "\nvelmora send: 2s frames")) << file.err;
}

// The 24-bit capture gives 10 pictures a second, whatever --fps asks: that is told, and
// --rgb16 gives the 16-bit capture at 25 a second for the run, in place of the user's
// Tessovar.ini, which it neither writes nor needs, and writes no file of its own.
TEST(HostSend, AFrameRateTheCaptureCannotGiveIsToldAndRgb16GivesIt) {
  VelmoraProcess velmora;
  const std::string tmp = velmora.dir() + "/tmp";
  ASSERT_TRUE(std::filesystem::create_directory(tmp));
  struct Case {
    const char* what;
    std::vector<std::string> args;
    bool userIni;         // the user's own Tessovar.ini says UseRGB16=1
    std::string warning;  // in standard error; empty: none
    const char* seconds;
    // Pictures sent at least: in 3 s, the 24-bit capture gives at most 31.
    int fewestFrames;
  } cases[] = {
      {"24-bit",
       {"--fps", "25"},
       false,
       "--fps 25: the 24-bit capture gives 10 frames a second, so 10 are sent; --rgb16 captures "
       "16-bit pictures at 25 a second",
       "0.5",
       1},
      {"--rgb16", {"--fps", "25", "--rgb16"}, false, "", "3", 40},
      {"--rgb16 above its rate",
       {"--fps", "30", "--rgb16"},
       false,
       "--fps 30: the 16-bit capture gives 25 frames a second, so 25 are sent",
       "0.5",
       1},
      {"the user's INI", {"--fps", "25"}, true, "", "3", 40},
  };
  for (const Case& c : cases) {
    std::filesystem::remove(velmora.dir() + "/Tessovar.ini");
    if (c.userIni) std::ofstream(velmora.dir() + "/Tessovar.ini") << "[Tessovar]\nUseRGB16=1\n";
    velmora::test::UdpReceiver receiver;
    receiver.StartCollecting();
    RunSpec spec;
    spec.args = {"send",      "--remote", "127.0.0.1:" + std::to_string(receiver.Port()),
                 "--seconds", c.seconds,  "--size",
                 "QCIF"};
    spec.args.insert(spec.args.end(), c.args.begin(), c.args.end());
    spec.env = {{"TMPDIR", tmp}};
    const Outcome o = velmora.Run(spec);
    receiver.StopCollecting();
    ASSERT_EQ(o.status, 0) << c.what << "\n" << o.err;
    if (c.warning.empty()) {
      EXPECT_FALSE(Has(o.err, "frames a second")) << c.what << "\n" << o.err;
    } else {
      EXPECT_TRUE(Has(o.err, "velmora send: " + c.warning)) << c.what << "\n" << o.err;
    }
    const auto summary = o.Json();
    ASSERT_TRUE(summary.has_value()) << o.out;
    EXPECT_GE((*summary)["frames_sent"].get<int>(), c.fewestFrames) << c.what << "\n" << o.out;
    // No file is left anywhere; the user's INI is as it was.
    EXPECT_TRUE(std::filesystem::is_empty(tmp)) << c.what;
    EXPECT_EQ(std::filesystem::exists(velmora.dir() + "/Tessovar.ini"), c.userIni) << c.what;
  }
}

// --rgb16 answers its one key: the user's Tessovar.ini still gives every other one (here, no
// parity at all), even while the capture is 16-bit.
TEST(HostSend, Rgb16LeavesTheUsersOtherSettingsInForce) {
  VelmoraProcess velmora;
  std::ofstream(velmora.dir() + "/Tessovar.ini") << "[Tessovar]\nRepairOverhead=0\n";
  velmora::test::UdpReceiver receiver;
  receiver.StartCollecting();
  const Outcome o = velmora.Run({"send", "--remote", "127.0.0.1:" + std::to_string(receiver.Port()),
                                 "--seconds", "1.5", "--size", "QCIF", "--rgb16"});
  receiver.StopCollecting();
  ASSERT_EQ(o.status, 0) << o.err;
  const auto summary = o.Json();
  ASSERT_TRUE(summary.has_value()) << o.out;
  EXPECT_GT((*summary)["frames_sent"].get<int>(), 0) << o.out;
  EXPECT_EQ((*summary)["parity_sent"], 0) << o.out;
}

// The host's language follows the locale unless --language says otherwise.
TEST(HostSend, TheLanguageFollowsTheLocale) {
  VelmoraProcess velmora;
  velmora::test::UdpReceiver receiver;
  receiver.StartCollecting();
  struct Case {
    std::vector<std::pair<std::string, std::optional<std::string>>> env;
    std::vector<std::string> args;
    int language;
  } cases[] = {
      {{{"LANG", "zh_CN.UTF-8"}, {"LC_ALL", std::nullopt}, {"LC_MESSAGES", std::nullopt}}, {}, 1},
      {{{"LANG", "en_US.UTF-8"}, {"LC_ALL", std::nullopt}, {"LC_MESSAGES", std::nullopt}}, {}, 2},
      {{{"LANG", std::nullopt}, {"LC_ALL", std::nullopt}, {"LC_MESSAGES", std::nullopt}}, {}, 2},
      {{{"LANG", "en_US.UTF-8"}, {"LC_ALL", "zh_CN.UTF-8"}}, {}, 1},
      {{{"LANG", "zh_CN.UTF-8"}, {"LC_ALL", std::nullopt}}, {"--language", "2"}, 2},
      {{{"LANG", "C"}, {"LC_ALL", std::nullopt}}, {"--language", "1"}, 1},
  };
  for (const Case& c : cases) {
    RunSpec spec;
    spec.args = {"send",      "--remote", "127.0.0.1:" + std::to_string(receiver.Port()),
                 "--seconds", "0.5",      "--size",
                 "QCIF"};
    spec.args.insert(spec.args.end(), c.args.begin(), c.args.end());
    spec.env = c.env;
    const Outcome o = velmora.Run(spec);
    EXPECT_EQ(o.status, 0) << o.err;
    const auto summary = o.Json();
    ASSERT_TRUE(summary.has_value()) << o.out;
    EXPECT_EQ((*summary)["language"], c.language) << Joined(spec.args);
  }
  receiver.StopCollecting();
}

TEST(HostSend, ProgressOnlyGoesToATerminalUnlessAskedFor) {
  VelmoraProcess velmora;
  velmora::test::UdpReceiver receiver;
  receiver.StartCollecting();
  // At 2.2 seconds the run is long enough for a progress line, which the test above sees at 1s, so
  // an empty standard error shows that none was printed.
  const Outcome o = velmora.Run(
      {"send", "--remote", "127.0.0.1:" + std::to_string(receiver.Port()), "--seconds", "2.2"});
  receiver.StopCollecting();
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_TRUE(o.err.empty()) << o.err;
  EXPECT_TRUE(o.Json().has_value()) << o.out;
}

TEST(HostSend, TheExitStatusTellsWhetherVideoWentOut) {
  VelmoraProcess velmora;
  const std::string garbage = velmora.dir() + "/garbage.y4m";
  std::ofstream(garbage) << "not a YUV4MPEG2 stream\n";
  const std::string clip = WriteClip(velmora.dir(), 352, 288, 3);
  const std::string headerOnly = velmora.dir() + "/header.y4m";
  // A name longer than a folder entry can be: the folder can be written, the file cannot.
  const std::string tooLong = velmora.dir() + "/" + std::string(300, 'p') + ".png";
  std::ofstream(headerOnly) << "YUV4MPEG2 W352 H288\n";
  const auto english = control::ErrorMessageText(control::kLanguageEnglish, 1);
  ASSERT_TRUE(english.has_value());
  const std::string errorId1 =
      "InitCapture refused: ErrorId 1: " + platform::AnsiToUtf8(english->text);

  struct Case {
    const char* what;
    std::vector<std::string> args;  // after "send --remote 127.0.0.1:PORT"
    std::vector<std::pair<std::string, std::optional<std::string>>> env;
    std::string stdinPath;
    int status;
    std::string message;  // in standard error; empty: standard error stays empty
    bool summary;         // a JSON summary on standard output
    bool sends;           // datagrams arrive
  };
  const Case cases[] = {
      {"--remote=IP:PORT", {}, {}, "", 0, "", true, true},
      {"--window without a display",
       {"--window"},
       {},
       "",
       0,
       "--window: DISPLAY is not set; going on without a window",
       true,
       true},
      {"--window with a display that does not answer",
       {"--window"},
       {{"DISPLAY", ":987"}},
       "",
       0,
       "--window: cannot show a window on display ':987'; going on without one",
       true,
       true},
      {"CAPTURE_DRIVERS is what --camera defaults to",
       {},
       {{"CAPTURE_DRIVERS", "file:" + garbage}},
       "",
       1,
       errorId1,
       false,
       false},
      {"--camera overrides CAPTURE_DRIVERS",
       {"--camera", "pattern"},
       {{"CAPTURE_DRIVERS", "file:" + garbage}},
       "",
       0,
       "",
       true,
       true},
      {"a driver that does not open, told in English only",
       {"--camera", "file:" + garbage},
       {},
       "",
       1,
       errorId1,
       false,
       false},
      {"in English although the control speaks Chinese",
       {"--camera", "file:" + garbage, "--language", "1"},
       {},
       "",
       1,
       errorId1,
       false,
       false},
      {"a file camera at another size: scaled to it",
       {"--camera", "file:" + clip, "--size", "4CIF"},
       {},
       "",
       0,
       "",
       true,
       true},
      {"a file camera in a loop", {"--camera", "file:" + clip}, {}, "", 0, "", true, true},
      {"a camera that gives no picture: nothing sent",
       {"--camera", "file:-"},
       {},
       headerOnly,
       1,
       "nothing was sent: the capture driver gave no frame",
       true,
       false},
      {"a snapshot that cannot be written",
       {"--snapshot", tooLong},
       {},
       "",
       1,
       "cannot write the snapshot " + tooLong,
       true,
       true},
  };
  for (const auto& c : cases) {
    velmora::test::UdpReceiver receiver;
    receiver.StartCollecting();
    RunSpec spec;
    spec.args = {"send", "--remote=127.0.0.1:" + std::to_string(receiver.Port()), "--seconds",
                 "1.5"};
    spec.args.insert(spec.args.end(), c.args.begin(), c.args.end());
    spec.env = c.env;
    spec.stdinPath = c.stdinPath;
    const Outcome o = velmora.Run(spec);
    const auto datagrams = receiver.StopCollecting();
    EXPECT_EQ(o.status, c.status) << c.what << "\n" << o.err;
    if (c.message.empty()) {
      EXPECT_TRUE(o.err.empty()) << c.what << "\n" << o.err;
    } else {
      EXPECT_TRUE(Has(o.err, c.message)) << c.what << "\n" << o.err;
    }
    // What the user reads is English: no box text in the control's other language.
    EXPECT_TRUE(std::all_of(o.err.begin(), o.err.end(), [](char ch) { return ch > 0; }))
        << c.what << "\n"
        << o.err;
    const auto summary = o.Json();
    EXPECT_EQ(summary.has_value(), c.summary) << c.what << "\n" << o.out;
    EXPECT_EQ(!datagrams.empty(), c.sends) << c.what;
    if (summary) {
      EXPECT_EQ((*summary)["datagrams_sent"].get<size_t>(), datagrams.size()) << c.what;
    }
  }
}

TEST(HostSend, SigintAndSigtermEndItCleanlyWithItsSummary) {
  for (int signal : {SIGINT, SIGTERM}) {
    VelmoraProcess velmora;
    velmora::test::UdpReceiver receiver;
    receiver.StartCollecting();
    RunSpec spec;
    // No --seconds, so only the signal ends the run. --progress is needed because standard error
    // is a file here, and without it the line that triggers the signal would never be printed.
    spec.args = {"send", "--remote", "127.0.0.1:" + std::to_string(receiver.Port()), "--progress"};
    spec.signal = signal;
    spec.signalWhen = "velmora send: 1s frames";
    const Outcome o = velmora.Run(spec);
    const auto datagrams = receiver.StopCollecting();
    EXPECT_EQ(o.status, 0) << signal << "\n" << o.err;
    const auto summary = o.Json();
    ASSERT_TRUE(summary.has_value()) << signal << "\n" << o.out << o.err;
    EXPECT_GE((*summary)["seconds"].get<double>(), 1.0);
    // Ended by a signal, the run must still count exactly what it sent.
    EXPECT_EQ((*summary)["datagrams_sent"].get<size_t>(), datagrams.size());
  }
}

TEST(HostSend, ARefusedMethodEndsWithItsNameErrorIdAndText) {
  // Two sends in one process cannot be had from the command line; a capture driver that
  // does not open is the refusal a user meets.
  VelmoraProcess velmora;
  const std::string garbage = velmora.dir() + "/garbage.y4m";
  std::ofstream(garbage) << "RIFF";
  const Outcome o = velmora.Run({"send", "--remote", "127.0.0.1:9", "--camera", "file:" + garbage});
  EXPECT_EQ(o.status, 1);
  const auto text = control::ErrorMessageText(control::kLanguageEnglish, 1);
  ASSERT_TRUE(text.has_value());
  EXPECT_TRUE(Has(
      o.err, "velmora send: InitCapture refused: ErrorId 1: " + platform::AnsiToUtf8(text->text)))
      << o.err;
  EXPECT_TRUE(Has(o.err, "file:" + garbage + " takes a YUV4MPEG2 stream, 4:2:0, 4:2:2 or 4:4:4"))
      << o.err;
  EXPECT_TRUE(o.out.empty());
}

bool HaveFfmpeg() {
  // The shell's status is 0 only if the program was found and ran well, so a missing ffmpeg leads
  // to a skip, not a failure.
  return std::system("ffmpeg -version >/dev/null 2>&1") == 0;
}

// Decodes an MPEG-4 elementary stream with ffmpeg into top-down RGB pictures.
std::vector<std::vector<uint8_t>> FfmpegDecode(
    const std::string& dir, const std::vector<capture::test::ReceivedFrame>& frames,
    size_t pictureBytes) {
  // The payloads, joined in order without the datagrams' headers, make up the elementary stream.
  const std::string stream = dir + "/sent.m4v";
  {
    // The braces close the file before ffmpeg reads it; otherwise its last bytes could still be in
    // the buffer.
    std::ofstream out(stream, std::ios::binary);
    for (const auto& f : frames)
      out.write(reinterpret_cast<const char*>(f.payload.data()),
                static_cast<std::streamsize>(f.payload.size()));
  }
  const std::string rgb = dir + "/sent.rgb";
  // The stream has no container, so its format is named by -f m4v. The output is bare RGB, three
  // bytes a pixel with nothing between pictures, which is why it can be cut by size alone.
  const std::string command = "ffmpeg -v error -y -threads 1 -f m4v -i '" + stream +
                              "' -f rawvideo -pix_fmt rgb24 '" + rgb + "'";
  EXPECT_EQ(std::system(command.c_str()), 0) << command;
  std::ifstream in(rgb, std::ios::binary);
  // The additional parentheses keep this from being parsed as the declaration of a function.
  const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                   std::istreambuf_iterator<char>());
  std::vector<std::vector<uint8_t>> pictures;
  // Only whole pictures are taken. At 176x144 one has 76032 bytes, so 80000 bytes give one picture
  // and the rest is dropped.
  for (size_t at = 0; at + pictureBytes <= bytes.size(); at += pictureBytes)
    pictures.emplace_back(bytes.begin() + static_cast<long>(at),
                          bytes.begin() + static_cast<long>(at + pictureBytes));
  return pictures;
}

TEST(HostSend, SendsTheCameraThatFfmpegPipesIn) {
  // ffmpeg is needed twice, as the camera and as the second decoder.
  if (!HaveFfmpeg()) GTEST_SKIP() << "no ffmpeg";
  VelmoraProcess velmora;
  velmora::test::UdpReceiver receiver;
  receiver.StartCollecting();
  constexpr int kPictures = 50;  // 5 seconds at 10 a second, at the pace of a camera (-re)
  RunSpec spec;
  // clang-format off
  spec.stdinProgram = {"ffmpeg", "-v", "error", "-re", "-f", "lavfi",
                       "-i", "color=c=0xE03010:size=176x144:rate=10",
                       "-frames:v", std::to_string(kPictures),
                       "-pix_fmt", "yuv420p", "-f", "yuv4mpegpipe", "-"};
  // Six seconds for five seconds of pictures, so the program outlasts its camera even if the first
  // picture comes late.
  spec.args = {"send", "--camera", "file:-", "--size", "QCIF", "--seconds", "6",
               "--remote", "127.0.0.1:" + std::to_string(receiver.Port())};
  // clang-format on
  const Outcome o = velmora.Run(spec);
  const auto datagrams = receiver.StopCollecting();
  ASSERT_EQ(o.status, 0) << o.err;
  const auto summary = o.Json();
  ASSERT_TRUE(summary.has_value()) << o.out;
  EXPECT_EQ((*summary)["camera"], "file:-");
  // Each piped picture is taken at most once, and pictures kept coming while they arrived
  // (how many depends on how soon the program was up: a camera's late pictures are dropped).
  const int captured = (*summary)["frames_captured"].get<int>();
  EXPECT_LE(captured, kPictures);
  EXPECT_GE(captured, 3);

  // What went out is the piped picture, as a second decoder sees it.
  const auto frames = Frames(datagrams);
  ASSERT_FALSE(frames.empty());
  const auto pictures = FfmpegDecode(velmora.dir(), frames, 176 * 144 * 3);
  ASSERT_FALSE(pictures.empty());
  const auto& last = pictures.back();
  // Row 72, column 88, three bytes a pixel: (72 * 176 + 88) * 3 = 38280, the red byte, with green
  // and blue behind it.
  const size_t centre = (72 * 176 + 88) * 3;
  // The colour went through YUV and a lossy encoder, so it comes back close but not equal: red
  // 0xE0 is 224, and 212 to 236 will do.
  EXPECT_NEAR(last[centre], 0xE0, 12);
  EXPECT_NEAR(last[centre + 1], 0x30, 12);
  EXPECT_NEAR(last[centre + 2], 0x10, 12);
}

}  // namespace
