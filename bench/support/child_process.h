// A benchmark's child program: started with its outputs in files, killed if still running
// when it goes out of scope.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace bench {

class ChildProcess {
 public:
  // Standard input from `in` (a named pipe, say; its opening waits for a writer).
  ChildProcess(const std::vector<std::string>& args, const std::vector<std::string>& env,
               const std::string& out, const std::string& err, const std::string& in = "/dev/null");
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  pid_t pid() const { return pid_; }
  // The exit status; 128 + the signal when a signal ended it; -1 when there is no child.
  int Wait();
  bool signalled() const { return signalled_; }

 private:
  pid_t pid_ = -1;
  bool signalled_ = false;
};

// This process's environment for a velmora child: its registry and Windows directory in dir,
// no display and no capture drivers of the user's.
std::vector<std::string> VelmoraEnvironment(const std::string& dir);

// velmora recv at 127.0.0.1:port with progress lines and its per-picture log in dir.
std::vector<std::string> RecvCommand(const std::string& velmora, int port, const char* size,
                                     const std::string& dir);

std::string ReadFile(const std::string& path);

// A child's summary: the JSON in path, discarded when it is not JSON.
nlohmann::json ReadJson(const std::string& path);

// Polls path until it holds text; false after seconds.
bool WaitFor(const std::string& path, const std::string& text, double seconds);

}  // namespace bench
