// The relay's socket loop: reads every datagram that reaches the listening socket, passes it
// through an Impairer and sends what comes out to the destination at its due time. One
// thread; it returns when the time is up or a stop signal arrives (SIGINT, SIGTERM, handed
// in as a signalfd).
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "tools/udp_impair/impair_options.h"
#include "tools/udp_impair/impairer.h"

namespace faults {

struct RelayCounts {
  Counts impair;
  uint64_t forwarded = 0;  // datagrams sent on
  uint64_t bytesForwarded = 0;
  uint64_t sendFailures = 0;
  uint64_t receiveFailures = 0;
};

class Relay {
 public:
  // Binds the listening socket; Ready() tells whether that worked, Error() why not.
  explicit Relay(const Options& options);
  ~Relay();
  Relay(const Relay&) = delete;
  Relay& operator=(const Relay&) = delete;

  bool Ready() const { return listenFd_ >= 0 && sendFd_ >= 0; }
  const std::string& Error() const { return error_; }
  // "IP:PORT" as bound (the port the system chose for port 0).
  std::string ListeningAddress() const;

  // Runs until the time is up or stopFd becomes readable; events go to events when not
  // null, one line each, as they happen.
  RelayCounts Run(int stopFd, std::FILE* events);

 private:
  Options options_;
  int listenFd_ = -1;
  int sendFd_ = -1;
  std::string error_;
};

}  // namespace faults
