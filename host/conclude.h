// The one place where a command's failures become what the user reads and the exit status:
// a usage fault with the command's usage line (exit status 2), any other failure as lines
// on standard error (exit status 1), nothing at all when the job was done (0).
#pragma once

#include <vector>

#include "host/options.h"
#include "host/result.h"

namespace host {

// Failures met along a command, in order.
class Failures {
 public:
  void Add(const Status& status) {
    if (!status) list_.push_back(status.failure());
  }
  void Add(Failure failure) { list_.push_back(std::move(failure)); }
  bool empty() const { return list_.empty(); }
  const std::vector<Failure>& list() const { return list_; }

 private:
  std::vector<Failure> list_;
};

// Tells every failure (a usage fault ends the telling, with the usage line) and returns the
// exit status: 0 for none, 2 when the command line was at fault, else 1.
int Conclude(const OptionParser& parser, const Failures& failures);
int Conclude(const OptionParser& parser, const Status& status);

}  // namespace host
