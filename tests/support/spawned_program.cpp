#include "tests/support/spawned_program.h"

#include <cstdio>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <fstream>
#include <sstream>

extern char** environ;

namespace test_support {
namespace {

// The argv or envp of strings, ending with a null.
std::vector<char*> Pointers(const std::vector<std::string>& words) {
  std::vector<char*> out;
  // The pointers lead into the strings of words, which must outlive the result and stay unchanged.
  for (const auto& w : words) out.push_back(const_cast<char*>(w.c_str()));
  out.push_back(nullptr);
  return out;
}

}  // namespace

int SpawnProgram(pid_t& pid, const std::vector<std::string>& args,
                 const std::vector<std::string>& env, const Streams& streams, bool searchPath) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (streams.inFd >= 0) {
    posix_spawn_file_actions_adddup2(&actions, streams.inFd, 0);
  } else {
    posix_spawn_file_actions_addopen(&actions, 0, streams.inPath.c_str(), O_RDONLY | O_NOCTTY, 0);
  }
  if (streams.outFd >= 0) {
    posix_spawn_file_actions_adddup2(&actions, streams.outFd, 1);
  } else {
    posix_spawn_file_actions_addopen(&actions, 1, streams.outPath.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
  }
  posix_spawn_file_actions_addopen(&actions, 2, streams.errPath.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0600);
  const auto argv = Pointers(args);
  const auto envp = Pointers(env);
  // args must not be empty: argv[0] names the program to start.
  const int spawned = searchPath
                          ? posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data())
                          : posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  // A failed spawn leaves pid without a defined value, so it gets one that is no child's.
  if (spawned != 0) pid = -1;
  return spawned;
}

std::vector<std::string> OwnEnvironment() {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) env.emplace_back(*e);
  return env;
}

int ExitStatus(int waitStatus) {
  // Exit status 3 gives 3; death by SIGKILL, signal 9, gives 137.
  return WIFEXITED(waitStatus) ? WEXITSTATUS(waitStatus) : 128 + WTERMSIG(waitStatus);
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  // A file that cannot be opened gives an empty string, just as an empty file does.
  s << in.rdbuf();
  return s.str();
}

ShellRun RunShell(const std::string& command) {
  ShellRun r;
  std::FILE* p = popen((command + " 2>&1").c_str(), "r");
  if (p == nullptr) return r;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) r.output.append(buf, n);
  r.status = ExitStatus(pclose(p));
  return r;
}

}  // namespace test_support
