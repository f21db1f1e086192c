/*
 * Starts a program with its three standard streams on files, and lets the caller follow it through
 * those files. The constructor spawns the child, Wait reaps it and forgets its pid, and the
 * destructor kills and reaps a child nobody waited for. The free functions prepare the environment
 * and command line beforehand, then poll or parse what the child has written.
 */
#include "bench/support/child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <thread>

extern char** environ;

namespace bench {

ChildProcess::ChildProcess(const std::vector<std::string>& args,
                           const std::vector<std::string>& env, const std::string& out,
                           const std::string& err, const std::string& in) {
  // Both arrays point into the caller's strings without copying them and end in a null pointer, as
  // posix_spawn requires. args must hold at least the program, since argv[0] is its path.
  std::vector<char*> argv, envp;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, in.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  // The path is used as given, with no search of PATH. On failure pid_ becomes -1, so Wait returns
  // -1 and the destructor does nothing.
  if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) pid_ = -1;
  posix_spawn_file_actions_destroy(&actions);
}

ChildProcess::~ChildProcess() {
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    Wait();
  }
}

int ChildProcess::Wait() {
  if (pid_ <= 0) return -1;
  int status = 0;
  waitpid(pid_, &status, 0);
  pid_ = -1;
  // A child ended by SIGKILL (9) gives 128 + 9 = 137, as a shell reports it. signalled_ tells this
  // apart from a plain exit with code 137.
  signalled_ = !WIFEXITED(status);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

std::vector<std::string> VelmoraEnvironment(const std::string& dir) {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    const std::string name = entry.substr(0, entry.find('='));
    // Whole names are compared, so a longer name that merely begins with one of these is kept. The
    // first two are set anew below; the other two stay unset for the child.
    if (name != "VELMORA_REGISTRY" && name != "WINDIR" && name != "CAPTURE_DRIVERS" &&
        name != "DISPLAY")
      env.push_back(entry);
  }
  env.push_back("VELMORA_REGISTRY=" + dir + "/registry");
  env.push_back("WINDIR=" + dir);
  return env;
}

std::vector<std::string> RecvCommand(const std::string& velmora, int port, const char* size,
                                     const std::string& dir) {
  return {velmora,
          "recv",
          "--local",
          "127.0.0.1:" + std::to_string(port),
          "--size",
          size,
          "--progress",
          "--latency-log",
          dir + "/latency.log"};
}

nlohmann::json ReadJson(const std::string& path) {
  // With exceptions off, a missing or half-written file gives a discarded value, which the caller
  // can test with is_discarded().
  return nlohmann::json::parse(ReadFile(path), nullptr, false);
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

bool WaitFor(const std::string& path, const std::string& text, double seconds) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (std::chrono::steady_clock::now() < until) {
    // The whole file is read again every 20 ms, and a file that does not exist yet reads as empty,
    // so waiting may begin before it is created.
    if (ReadFile(path).find(text) != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

}  // namespace bench
