// udp-impair: a relay that forwards UDP datagrams and impairs them on the way (loss, bursts,
// duplication, reordering, truncation, bit flips, delay), driven by a seeded generator so a
// run repeats exactly. Prints its counts as one JSON object at the end.
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>

#include <nlohmann/json.hpp>

#include "tools/udp_impair/impair_options.h"
#include "tools/udp_impair/relay.h"

int main(int argc, char** argv) {
  const auto parsed = faults::ParseOptions(argc, argv);
  if (parsed.help) {
    std::fputs(faults::Usage(), stdout);
    return 0;
  }
  if (!parsed.options) {
    std::fprintf(stderr, "udp-impair: %s\n%s", parsed.error.c_str(), faults::Usage());
    return 2;
  }
  const faults::Options& options = *parsed.options;

  // The stop signals are read from a descriptor, so that the loop ends between datagrams.
  sigset_t stops;
  sigemptyset(&stops);
  sigaddset(&stops, SIGINT);
  sigaddset(&stops, SIGTERM);
  sigprocmask(SIG_BLOCK, &stops, nullptr);
  const int stopFd = signalfd(-1, &stops, SFD_CLOEXEC | SFD_NONBLOCK);

  std::FILE* events = nullptr;
  if (!options.eventsPath.empty()) {
    events = std::fopen(options.eventsPath.c_str(), "w");
    if (events == nullptr) {
      std::fprintf(stderr, "udp-impair: cannot write %s\n", options.eventsPath.c_str());
      return 1;
    }
  }

  faults::Relay relay(options);
  if (!relay.Ready()) {
    std::fprintf(stderr, "udp-impair: %s\n", relay.Error().c_str());
    return 1;
  }
  std::fprintf(stderr, "udp-impair: listening on %s\n", relay.ListeningAddress().c_str());
  std::fflush(stderr);

  const faults::RelayCounts c = relay.Run(stopFd, events);
  if (events != nullptr) std::fclose(events);
  if (stopFd >= 0) close(stopFd);

  const nlohmann::json summary = {
      {"seed", options.seed},
      {"received", c.impair.received},
      {"bytes_received", c.impair.bytesReceived},
      {"forwarded", c.forwarded},
      {"bytes_forwarded", c.bytesForwarded},
      {"lost", c.impair.lost},
      {"bursts", c.impair.bursts},
      {"duplicated", c.impair.duplicated},
      {"reordered", c.impair.reordered},
      {"truncated", c.impair.truncated},
      {"flipped", c.impair.flipped},
      {"delayed", c.impair.delayed},
      {"send_failures", c.sendFailures},
      {"receive_failures", c.receiveFailures},
  };
  std::cout << summary.dump() << std::endl;
  return 0;
}
