#include "tests/host/velmora_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string_view>

extern char** environ;

namespace host::test {
namespace {

std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

constexpr std::chrono::seconds kLongestRun{90};

// The argv or envp of strings, ending with a null.
std::vector<char*> Pointers(const std::vector<std::string>& words) {
  std::vector<char*> out;
  for (const auto& w : words) out.push_back(const_cast<char*>(w.c_str()));
  out.push_back(nullptr);
  return out;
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
  // posix_spawn, not fork: the test has threads of its own (a socket collecting), and a
  // forked child may not take a lock one of them held.
  const std::string outPath = dir_ + "/out";
  const std::string errPath = dir_ + "/err";

  std::vector<std::string> env;
  auto overridden = [&](std::string_view entry) {
    const std::string_view name = entry.substr(0, entry.find('='));
    if (name == "VELMORA_REGISTRY" || name == "WINDIR" || name == "DISPLAY" ||
        name == "CAPTURE_DRIVERS")
      return true;
    for (const auto& [n, v] : spec.env) {
      if (n == name) return true;
    }
    return false;
  };
  for (char** e = environ; *e != nullptr; ++e) {
    if (!overridden(*e)) env.emplace_back(*e);
  }
  env.push_back("VELMORA_REGISTRY=" + dir_ + "/registry");
  env.push_back("WINDIR=" + dir_);
  for (const auto& [name, value] : spec.env) {
    if (value) env.push_back(name + "=" + *value);
  }
  const auto envp = Pointers(env);

  int feed[2] = {-1, -1};
  pid_t feeder = -1;
  if (!spec.stdinProgram.empty()) {
    if (pipe2(feed, O_CLOEXEC) != 0) return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, feed[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const auto argv = Pointers(spec.stdinProgram);
    if (posix_spawnp(&feeder, argv[0], &actions, nullptr, argv.data(), environ) != 0) feeder = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(feed[1]);
  }

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (feed[0] >= 0) {
    posix_spawn_file_actions_adddup2(&actions, feed[0], 0);
  } else {
    const std::string in = spec.stdinPath.empty() ? "/dev/null" : spec.stdinPath;
    posix_spawn_file_actions_addopen(&actions, 0, in.c_str(), O_RDONLY | O_NOCTTY, 0);
  }
  posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0600);
  posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0600);
  std::vector<std::string> args = {VELMORA_HOST_PATH};
  args.insert(args.end(), spec.args.begin(), spec.args.end());
  const auto argv = Pointers(args);
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (feed[0] >= 0) close(feed[0]);

  Outcome o;
  if (spawned == 0) {
    // Bounded: a program that runs on (a check that did not stop it) fails its test
    // instead of hanging it.
    int status = 0;
    bool signalled = false;
    const auto deadline = std::chrono::steady_clock::now() + kLongestRun;
    while (waitpid(pid, &status, WNOHANG) != pid) {
      if (std::chrono::steady_clock::now() > deadline) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        break;
      }
      if (spec.signal != 0 && !signalled &&
          ReadFile(errPath).find(spec.signalWhen) != std::string::npos) {
        kill(pid, spec.signal);
        signalled = true;
      }
      usleep(10000);
    }
    o.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  if (feeder > 0) {
    kill(feeder, SIGTERM);
    waitpid(feeder, nullptr, 0);
  }
  o.out = ReadFile(outPath);
  o.err = ReadFile(errPath);
  return o;
}

}  // namespace host::test
