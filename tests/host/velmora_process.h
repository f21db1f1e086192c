// The velmora program run as a user runs it: a registry and Windows directory of the test's
// own (empty, so the module gets registered on first use), no display, no CAPTURE_DRIVERS
// and none of the machine's own cameras unless the test says so, standard input from a file or from
// another program's output. What it printed and how it ended come back; a run that goes on past 90
// seconds is killed.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace host::test {

struct Outcome {
  int status = -1;  // exit status; 128 + the signal when killed
  std::string out;
  std::string err;

  // Standard output as the one JSON object it should be; nothing when it is not one line
  // of JSON.
  std::optional<nlohmann::json> Json() const;
};

struct RunSpec {
  std::vector<std::string> args;
  // Variables to set (a value) or unset (nothing), over the defaults.
  std::vector<std::pair<std::string, std::optional<std::string>>> env;
  std::string stdinPath;                  // standard input from this file
  std::vector<std::string> stdinProgram;  // or from this program's standard output
  // A signal sent once standard error has this text (a progress line, say); 0 for none.
  int signal = 0;
  std::string signalWhen;
  // Standard error a terminal (a pseudo-terminal in raw mode, so that what it is given is
  // what comes back) instead of a file.
  bool terminal = false;
};

class VelmoraProcess {
 public:
  VelmoraProcess();  // a temporary folder of its own
  ~VelmoraProcess();
  VelmoraProcess(const VelmoraProcess&) = delete;
  VelmoraProcess& operator=(const VelmoraProcess&) = delete;

  const std::string& dir() const { return dir_; }
  Outcome Run(const RunSpec& spec) const;
  Outcome Run(std::vector<std::string> args) const {
    RunSpec spec;
    spec.args = std::move(args);
    return Run(spec);
  }

 private:
  std::string dir_;
};

// The words of a command line, for messages.
std::string Joined(const std::vector<std::string>& args);

}  // namespace host::test
