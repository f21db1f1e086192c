// velmora recv: one receiving control on a page of the picture's size, showing the video
// that arrives at --local (and --group) until --seconds have passed, SIGINT or SIGTERM
// arrives or the page is closed; --fullscreen shows it full screen first, until Escape.
// Without --size the page and the control take the size the stream's key frames announce.
// Glass-to-glass latency is read from each picture as it is drawn. Progress once a second
// on standard error; at the end one JSON object on standard output. Exit status 0 when
// video was shown, 1 when a method was refused, nothing was received or shown or the
// snapshot, the latency log or the recording was not written, 2 for a usage error. With
// --record every frame received goes to an MPEG-4 file as it completes.
#include "host/command.h"
#include "host/conclude.h"
#include "host/options.h"
#include "host/page_run.h"
#include "host/receiver.h"
#include "host/recorder.h"

namespace {

constexpr const char* kSynopsis = "--local IP:PORT [options]";

int Run(std::span<const char* const> args) {
  host::ReceiverOptions receiver;
  std::string record;
  host::PageRunSpec spec{"recv", {}, {}, {}, {}, {}};
  host::OptionParser parser(
      "recv", kSynopsis,
      "Shows the live video that arrives at IP:PORT (from velmora send, or any sender of the\n"
      "control's datagrams): the control is activated by its ProgID (its module registered\n"
      "first when need be), placed on a page and driven by its methods. Latency is glass to\n"
      "glass, read from the capture-time barcode of the pattern camera in each picture as it\n"
      "is drawn. Progress on standard error, a JSON summary on standard output.");
  host::AddReceiverOptions(parser, receiver);
  parser
      .Flag("fullscreen", &receiver.fullScreen,
            "show the pictures full screen first (ShowFullScreen); Escape on it goes back to the "
            "window")
      .Value("latency-log", "FILE",
             "write a line per picture drawn there as it is drawn: the time it was drawn and its "
             "latency, both in milliseconds ('-' without a barcode)",
             "none", host::StoreText(&receiver.latencyLog));
  host::AddRecordOption(parser, &record);
  host::AddSessionOptions(parser, spec.session,
                          "the receiver's window (the full-screen view when it is shown)");
  if (auto exit = parser.Parse(args)) return *exit;
  host::Failures failures;
  failures.Add(host::PrepareReceiver(receiver));
  if (failures.empty()) failures.Add(host::CheckSessionOptions(spec.session));
  if (failures.empty()) failures.Add(host::CheckOutputFile("record", record));
  if (!failures.empty()) return host::Conclude(parser, failures);

  spec.record = record;
  spec.snapshotRole = 0;
  if (receiver.fullScreen) spec.fullScreenRole = 0;
  host::ReceiverRole role(std::move(receiver), nullptr);
  return host::Conclude(parser, host::RunOnPage(spec, {&role}));
}

const host::CommandRegistration kRecv({
    "recv",
    kSynopsis,
    "show the live video that arrives at IP:PORT, with its glass-to-glass latency",
    &Run,
});

}  // namespace
