// velmora send run as a user runs it: a registry, Windows directory and camera of the
// test's own, its datagrams caught by a test socket on loopback, its JSON line compared with
// what arrived; and its refusals and usage errors.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "control/error_messages.h"
#include "platform/win/codepage.h"
#include "tests/capture/stream_check.h"
#include "tests/support/udp_receiver.h"

namespace {

struct RunResult {
  int status = -1;
  std::string out;
  std::string err;
};

std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class HostSendTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char dir[] = "/tmp/velmora-send-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    dir_ = dir;
  }
  void TearDown() override {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }

  // Runs velmora with args; its own registry (empty, so the module gets registered) and
  // Windows directory.
  RunResult Run(const std::vector<std::string>& args) {
    const std::string outPath = dir_ + "/out";
    const std::string errPath = dir_ + "/err";
    const pid_t pid = fork();
    if (pid == 0) {
      setenv("VELMORA_REGISTRY", (dir_ + "/registry").c_str(), 1);
      setenv("WINDIR", dir_.c_str(), 1);
      unsetenv("DISPLAY");
      const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      dup2(out, 1);
      dup2(err, 2);
      std::vector<char*> argv;
      argv.push_back(const_cast<char*>(VELMORA_HOST_PATH));
      for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      execv(VELMORA_HOST_PATH, argv.data());
      _exit(127);
    }
    RunResult r;
    int status = 0;
    waitpid(pid, &status, 0);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    r.out = ReadFile(outPath);
    r.err = ReadFile(errPath);
    return r;
  }

  std::string dir_;
};

// The number after "key": in a flat JSON object; nothing when the key is not there.
std::optional<double> JsonNumber(const std::string& json, const std::string& key) {
  const std::string quoted = "\"" + key + "\"";
  const size_t at = json.find(quoted);
  if (at == std::string::npos) return std::nullopt;
  size_t p = json.find(':', at + quoted.size());
  if (p == std::string::npos) return std::nullopt;
  ++p;
  while (p < json.size() && json[p] == ' ') ++p;
  size_t used = 0;
  try {
    const double v = std::stod(json.substr(p), &used);
    return used > 0 ? std::optional<double>(v) : std::nullopt;
  } catch (...) {
    return std::nullopt;
  }
}

TEST_F(HostSendTest, StreamsForThreeSecondsAndCountsWhatWasSent) {
  velmora::test::UdpReceiver receiver;
  receiver.StartCollecting();
  const RunResult r =
      Run({"send", "--remote", "127.0.0.1:" + std::to_string(receiver.Port()), "--size", "QCIF",
           "--name", "host", "--seconds", "3", "--snapshot", dir_ + "/preview.png"});
  const auto datagrams = receiver.StopCollecting();
  ASSERT_EQ(r.status, 0) << r.err;

  // One JSON object on one line.
  ASSERT_FALSE(r.out.empty());
  EXPECT_EQ(r.out.front(), '{');
  EXPECT_EQ(r.out.find('\n'), r.out.size() - 1);
  const auto frames = JsonNumber(r.out, "frames_captured");
  const auto sent = JsonNumber(r.out, "datagrams_sent");
  const auto bytes = JsonNumber(r.out, "bytes_sent");
  const auto seconds = JsonNumber(r.out, "seconds");
  ASSERT_TRUE(frames && sent && bytes && seconds) << r.out;
  EXPECT_GT(*frames, 0);
  EXPECT_GE(*seconds, 3.0);

  ASSERT_FALSE(datagrams.empty());
  EXPECT_EQ(*sent, static_cast<double>(datagrams.size()));
  size_t received = 0;
  for (const auto& d : datagrams) received += d.size();
  EXPECT_EQ(*bytes, static_cast<double>(received));

  std::vector<std::string> faults;
  const auto grouped = capture::test::GroupFrames(datagrams, faults);
  for (const auto& f : faults) ADD_FAILURE() << f;
  ASSERT_FALSE(grouped.empty());
  EXPECT_EQ(grouped.front().nameBlock.substr(0, 4), "host");

  // Progress lines on standard error, and the preview written at the end.
  EXPECT_NE(r.err.find("datagrams"), std::string::npos) << r.err;
  EXPECT_GT(std::filesystem::file_size(dir_ + "/preview.png"), 0u);
}

TEST_F(HostSendTest, ARefusedMethodEndsWithItsNameErrorIdAndText) {
  const RunResult r = Run({"send", "--remote", "127.0.0.1:9", "--device", "5"});
  EXPECT_EQ(r.status, 1);
  const auto text = control::ErrorMessageText(control::kLanguageEnglish, 1);
  ASSERT_TRUE(text.has_value());
  EXPECT_NE(r.err.find("InitCapture refused: ErrorId 1: " + platform::AnsiToUtf8(text->text)),
            std::string::npos)
      << r.err;
  EXPECT_TRUE(r.out.empty());
}

TEST_F(HostSendTest, BadArgumentsAreAUsageError) {
  const std::vector<std::vector<std::string>> cases = {
      {"send"},
      {"send", "--remote", "127.0.0.1"},
      {"send", "--remote", "127.0.0.1:70000"},
      {"send", "--remote", "127.0.0.1:5000", "--fps"},
      {"send", "--remote", "127.0.0.1:5000", "--seconds", "soon"},
      {"send", "--remote", "127.0.0.1:5000", "--colour", "red"},
  };
  for (const auto& args : cases) {
    const RunResult r = Run(args);
    EXPECT_EQ(r.status, 2) << args.back();
    EXPECT_NE(r.err.find("usage: velmora send"), std::string::npos) << r.err;
    EXPECT_TRUE(r.out.empty());
  }
}

}  // namespace
