#include "tests/host/velmora_process.h"

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace host::test {
namespace {

std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

[[noreturn]] void Exec(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  execvp(argv[0], argv.data());
  _exit(127);
}

}  // namespace

std::optional<nlohmann::json> Outcome::Json() const {
  if (out.empty() || out.find('\n') != out.size() - 1) return std::nullopt;
  auto j = nlohmann::json::parse(out, nullptr, false);
  if (j.is_discarded() || !j.is_object()) return std::nullopt;
  return j;
}

std::string Joined(const std::vector<std::string>& args) {
  std::string s;
  for (const auto& a : args) s += (s.empty() ? "" : " ") + a;
  return s;
}

VelmoraProcess::VelmoraProcess() {
  char dir[] = "/tmp/velmora-host-XXXXXX";
  if (mkdtemp(dir) != nullptr) dir_ = dir;
}

VelmoraProcess::~VelmoraProcess() {
  std::error_code ec;
  if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
}

Outcome VelmoraProcess::Run(const RunSpec& spec) const {
  const std::string outPath = dir_ + "/out";
  const std::string errPath = dir_ + "/err";
  int feed[2] = {-1, -1};
  pid_t feeder = -1;
  if (!spec.stdinProgram.empty()) {
    if (pipe2(feed, O_CLOEXEC) != 0) return {};
    feeder = fork();
    if (feeder == 0) {
      dup2(feed[1], 1);
      const int null = open("/dev/null", O_WRONLY);
      dup2(null, 2);
      Exec(spec.stdinProgram);
    }
    close(feed[1]);
  }
  const pid_t pid = fork();
  if (pid == 0) {
    setenv("VELMORA_REGISTRY", (dir_ + "/registry").c_str(), 1);
    setenv("WINDIR", dir_.c_str(), 1);
    unsetenv("DISPLAY");
    unsetenv("CAPTURE_DRIVERS");
    for (const auto& [name, value] : spec.env) {
      if (value)
        setenv(name.c_str(), value->c_str(), 1);
      else
        unsetenv(name.c_str());
    }
    const int in = feed[0] >= 0              ? feed[0]
                   : !spec.stdinPath.empty() ? open(spec.stdinPath.c_str(), O_RDONLY | O_NOCTTY)
                                             : open("/dev/null", O_RDONLY);
    const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    std::vector<std::string> argv = {VELMORA_HOST_PATH};
    argv.insert(argv.end(), spec.args.begin(), spec.args.end());
    Exec(argv);
  }
  if (feed[0] >= 0) close(feed[0]);
  Outcome o;
  int status = 0;
  bool reaped = false;
  if (spec.signal != 0) {
    // Bounded: a program that never says it is a failure of the test, not a hang.
    for (int i = 0; i < 3000; ++i) {
      if (waitpid(pid, &status, WNOHANG) == pid) {
        reaped = true;
        break;
      }
      if (ReadFile(errPath).find(spec.signalWhen) != std::string::npos) {
        kill(pid, spec.signal);
        break;
      }
      usleep(10000);
    }
  }
  if (!reaped) waitpid(pid, &status, 0);
  o.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  if (feeder > 0) {
    kill(feeder, SIGTERM);
    waitpid(feeder, nullptr, 0);
  }
  o.out = ReadFile(outPath);
  o.err = ReadFile(errPath);
  return o;
}

}  // namespace host::test
