// velmora send: one sending control on a page of the picture's size, streaming live video
// to --remote until --seconds have passed, SIGINT or SIGTERM arrives or the page is closed.
// Progress once a second on standard error; at the end one JSON object on standard output.
// Exit status 0 when video was sent, 1 when a method was refused, nothing was sent or the
// snapshot was not written, 2 for a usage error.
#include "host/command.h"
#include "host/conclude.h"
#include "host/options.h"
#include "host/page_run.h"
#include "host/sender.h"

namespace {

constexpr const char* kSynopsis = "--remote IP:PORT [options]";

int Run(std::span<const char* const> args) {
  host::SenderOptions sender;
  host::PageRunSpec spec{"send", {}, {}, {}, {}, {}};
  host::OptionParser parser(
      "send", kSynopsis,
      "Streams live video from a capture driver to IP:PORT: the control is activated by its\n"
      "ProgID (its module registered first when need be), placed on a page and driven by its\n"
      "methods. Progress on standard error, a JSON summary on standard output. A camera:\n"
      "  ffmpeg -f v4l2 -i /dev/video0 -s 352x288 -pix_fmt yuv420p -f yuv4mpegpipe - |\n"
      "    velmora send --camera file:- --remote 127.0.0.1:6000");
  host::AddSenderOptions(parser, sender);
  host::AddSessionOptions(parser, spec.session);
  if (auto exit = parser.Parse(args)) return *exit;
  host::Failures failures;
  failures.Add(host::PrepareSender(sender));
  if (failures.empty()) failures.Add(host::CheckSessionOptions(spec.session));
  if (!failures.empty()) return host::Conclude(parser, failures);

  host::SenderRole role(std::move(sender));
  return host::Conclude(parser, host::RunOnPage(spec, {&role}));
}

const host::CommandRegistration kSend({
    "send",
    kSynopsis,
    "stream live video from a capture driver to IP:PORT",
    &Run,
});

}  // namespace
