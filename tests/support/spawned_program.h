// A test's child program started with posix_spawn, not fork: tests have threads of their own
// (a socket collecting), and a forked child may not take a lock one of them held.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace test_support {

// Where the child's standard streams go: a descriptor when one is given, else a file.
struct Streams {
  int inFd = -1;
  std::string inPath = "/dev/null";
  int outFd = -1;
  std::string outPath = "/dev/null";
  std::string errPath = "/dev/null";
};

// Starts args[0] (looked up in PATH when searchPath) with env as its whole environment;
// 0 or the error posix_spawn gave.
int SpawnProgram(pid_t& pid, const std::vector<std::string>& args,
                 const std::vector<std::string>& env, const Streams& streams,
                 bool searchPath = false);

// This process's own environment, as strings.
std::vector<std::string> OwnEnvironment();

// waitpid's status as a shell shows it: the exit status, 128 + the signal when killed.
int ExitStatus(int waitStatus);

std::string ReadFile(const std::string& path);

// A shell command's standard output, with standard error joined to it, and its exit status
// as ExitStatus gives it (-1 when the shell could not be started).
struct ShellRun {
  int status = -1;
  std::string output;
};
ShellRun RunShell(const std::string& command);

}  // namespace test_support
