// udp-impair run as its own process for a test: it listens on 127.0.0.1 at a port the
// system picks, forwards to the port given, and hands back the JSON it printed at the end.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace faults::test {

class RelayProcess {
 public:
  // Starts udp-impair --listen 127.0.0.1:0 --to 127.0.0.1:toPort with the extra arguments,
  // and waits (at most 30 s) until it says where it listens.
  RelayProcess(uint16_t toPort, const std::vector<std::string>& args);
  ~RelayProcess();  // kills it if it still runs
  RelayProcess(const RelayProcess&) = delete;
  RelayProcess& operator=(const RelayProcess&) = delete;

  bool Started() const { return port_ != 0; }
  uint16_t Port() const { return port_; }

  // Sends SIGTERM (0: none, it ends by --seconds) and waits at most 60 s for the exit; the
  // counts it printed, or nothing when it printed no JSON object.
  std::optional<nlohmann::json> Finish(int signal = 15);
  int ExitStatus() const { return status_; }

 private:
  pid_t pid_ = -1;
  int errFd_ = -1;
  std::string outPath_;
  uint16_t port_ = 0;
  int status_ = -1;
};

// Runs udp-impair with these arguments to its end; its exit status and standard error.
std::pair<int, std::string> RunRelayOnce(const std::vector<std::string>& args);

}  // namespace faults::test
