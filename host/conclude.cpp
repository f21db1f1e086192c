#include "host/conclude.h"

#include "host/console.h"
#include "host/exit_status.h"

namespace host {

int Conclude(const OptionParser& parser, const Failures& failures) {
  const Console console(parser.command());
  int status = kExitOk;
  for (const Failure& f : failures.list()) {
    if (f.kind == Failure::Kind::kUsage) return parser.UsageError(f.reason);
    if (!f.reason.empty()) console.SayLines(f.reason);
    status = kExitFailed;
  }
  return status;
}

int Conclude(const OptionParser& parser, const Status& status) {
  Failures failures;
  failures.Add(status);
  return Conclude(parser, failures);
}

}  // namespace host
