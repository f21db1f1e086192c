/*
 * Starts the program at UDP_IMPAIR_PATH with posix_spawn, its standard output going to a file in a
 * fresh temporary directory and its standard error into a pipe. The constructor reads the pipe
 * until the line with the port has come; Finish signals the process, reaps it and then parses the
 * file. The destructor kills what still runs and removes file and directory. ExitStatus means
 * something only after Finish. RunRelayOnce does the whole round in one call.
 */
#include "tests/faults/relay_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>

extern char** environ;

namespace faults::test {
namespace {

// The pointers lead into the strings of words, so words must stay alive and unchanged until
// posix_spawn has returned; the null ends the argv.
std::vector<char*> Pointers(std::vector<std::string>& words) {
  std::vector<char*> out;
  for (auto& w : words) out.push_back(w.data());
  out.push_back(nullptr);
  return out;
}

// Waits for pid at most the given time; its status, 128 + the signal when killed.
int Reap(pid_t pid, std::chrono::seconds longest) {
  int status = 0;
  const auto deadline = std::chrono::steady_clock::now() + longest;
  while (waitpid(pid, &status, WNOHANG) != pid) {
    if (std::chrono::steady_clock::now() > deadline) {
      // Past the deadline the process is killed, and the second waitpid blocks until it is gone,
      // so no zombie stays and status is set. Death by SIGKILL (9) gives 137.
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      break;
    }
    usleep(10000);
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

std::string ReadAll(int fd, std::chrono::seconds longest) {
  std::string text;
  const auto deadline = std::chrono::steady_clock::now() + longest;
  char buf[4096];
  while (std::chrono::steady_clock::now() < deadline) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 100) <= 0) continue;
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) break;
    text.append(buf, static_cast<size_t>(n));
  }
  return text;
}

}  // namespace

RelayProcess::RelayProcess(uint16_t toPort, const std::vector<std::string>& args) {
  char dir[] = "/tmp/udp-impair-test-XXXXXX";
  if (mkdtemp(dir) == nullptr) return;
  outPath_ = std::string(dir) + "/out";
  int err[2];
  if (pipe2(err, O_CLOEXEC) != 0) return;
  std::vector<std::string> words = {UDP_IMPAIR_PATH, "--listen", "127.0.0.1:0", "--to",
                                    "127.0.0.1:" + std::to_string(toPort)};
  words.insert(words.end(), args.begin(), args.end());
  auto argv = Pointers(words);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, outPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0600);
  posix_spawn_file_actions_adddup2(&actions, err[1], 2);
  if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
  posix_spawn_file_actions_destroy(&actions);
  // With the parent's copy of the write end closed, read reports the end of the file once the
  // child is gone, instead of waiting for the deadline.
  close(err[1]);
  errFd_ = err[0];
  if (pid_ < 0) return;

  // "udp-impair: listening on 127.0.0.1:PORT\n"
  std::string line;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (line.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
    pollfd p{errFd_, POLLIN, 0};
    if (poll(&p, 1, 100) <= 0) continue;
    char c;
    if (read(errFd_, &c, 1) != 1) break;
    line += c;
  }
  const auto colon = line.rfind(':');
  if (line.find("listening on 127.0.0.1:") != std::string::npos && colon != std::string::npos)
    port_ = static_cast<uint16_t>(std::atoi(line.c_str() + colon + 1));
}

RelayProcess::~RelayProcess() {
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  if (errFd_ >= 0) close(errFd_);
  if (!outPath_.empty()) {
    unlink(outPath_.c_str());
    rmdir(outPath_.substr(0, outPath_.rfind('/')).c_str());
  }
}

std::optional<nlohmann::json> RelayProcess::Finish(int signal) {
  if (pid_ <= 0) return std::nullopt;
  if (signal != 0) kill(pid_, signal);
  status_ = Reap(pid_, std::chrono::seconds(60));
  // The system may reuse the pid once it is reaped; -1 keeps the destructor from killing a
  // stranger and makes a second Finish return nothing.
  pid_ = -1;
  std::ifstream in(outPath_);
  std::stringstream s;
  s << in.rdbuf();
  auto j = nlohmann::json::parse(s.str(), nullptr, false);
  if (j.is_discarded() || !j.is_object()) return std::nullopt;
  return j;
}

std::pair<int, std::string> RunRelayOnce(const std::vector<std::string>& args) {
  int err[2];
  if (pipe2(err, O_CLOEXEC) != 0) return {-1, ""};
  std::vector<std::string> words = {UDP_IMPAIR_PATH};
  words.insert(words.end(), args.begin(), args.end());
  auto argv = Pointers(words);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, err[1], 2);
  pid_t pid = -1;
  if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  close(err[1]);
  // Reading comes before reaping: a child that fills the pipe would block in write and not exit.
  std::string text = pid > 0 ? ReadAll(err[0], std::chrono::seconds(30)) : "";
  close(err[0]);
  return {pid > 0 ? Reap(pid, std::chrono::seconds(30)) : -1, text};
}

}  // namespace faults::test
