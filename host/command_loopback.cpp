// velmora loopback: the main job in one program. One page with a sending control and a
// receiving control side by side, as a page with two controls has them; the sender streams
// from its camera to the receiver over 127.0.0.1 (or to --group by multicast) until
// --seconds have passed, SIGINT or SIGTERM arrives or the page is closed. At the end one
// JSON object with the sender's and the receiver's summaries, the receiver's with the
// glass-to-glass latency. With --record the frames received go to an MPEG-4 file as they
// complete. Exit status 0 when video went through, 1 when a method was refused, nothing was
// sent or received or the snapshot or the recording was not written, 2 for a usage error.
#include <cstdio>

#include "host/command.h"
#include "host/conclude.h"
#include "host/options.h"
#include "host/page_run.h"
#include "host/receiver.h"
#include "host/recorder.h"
#include "host/sender.h"
#include "host/sockets.h"

namespace {

constexpr const char* kSynopsis = "[options]";
constexpr const char* kLoopbackIp = "127.0.0.1";

// "99 frames sent, 99 shown, latency p50 18 ms, p95 32 ms glass to glass".
void TellFigures(const host::Json& summary, const host::Console& console) {
  const host::Json& latency = summary["receiver"]["latency_ms"];
  char figures[96] = "latency not measured (no picture had a barcode)";
  if (latency["count"].get<uint64_t>() > 0) {
    std::snprintf(figures, sizeof figures, "latency p50 %.0f ms, p95 %.0f ms glass to glass",
                  latency["p50"].get<double>(), latency["p95"].get<double>());
  }
  console.Say("%llu frames sent, %llu shown, %s",
              static_cast<unsigned long long>(summary["sender"]["frames_sent"].get<uint64_t>()),
              static_cast<unsigned long long>(summary["receiver"]["frames_drawn"].get<uint64_t>()),
              figures);
}

int Run(std::span<const char* const> args) {
  host::SenderOptions sender;
  std::optional<host::Endpoint> group;
  std::string record;
  host::PageRunSpec spec{"loopback", {}, {}, {}, {}, {}};
  host::OptionParser parser(
      "loopback", kSynopsis,
      "Live video from a camera to the screen through the network: a sending control and a\n"
      "receiving control side by side on one page, the sender's preview at the left and the\n"
      "received picture at the right, sent over 127.0.0.1 (or to a multicast group). The\n"
      "receiver's summary has the glass-to-glass latency, read from the pattern camera's\n"
      "capture-time barcode in each picture as it is drawn. Progress on standard error, a\n"
      "JSON summary on standard output, then a line with the figures on standard error. Both\n"
      "summaries count every datagram of the process, the receiver's KeepAlivePackets (to\n"
      "the sender's destination) among them.");
  host::AddSenderOptions(parser, sender, /*withRemote=*/false);
  host::AddGroupOption(parser, &group);
  host::AddRecordOption(parser, &record);
  host::AddSessionOptions(parser, spec.session);
  if (auto exit = parser.Parse(args)) return *exit;
  host::Failures failures;
  failures.Add(host::PrepareSender(sender));
  if (failures.empty()) failures.Add(host::CheckSessionOptions(spec.session));
  if (failures.empty()) failures.Add(host::CheckOutputFile("record", record));
  if (!failures.empty()) return host::Conclude(parser, failures);

  // The receiver reads a socket of the host's, so the port it listens on is known. It is
  // closed after the page and its controls are gone.
  std::string why;
  auto socket = host::HostSocket::BindAnyPort(kLoopbackIp, &why);
  if (!socket) {
    return host::Conclude(parser, host::Failed(std::string("cannot bind a receive socket on ") +
                                               kLoopbackIp + ": " + why));
  }
  host::ReceiverOptions receiver;
  receiver.local = host::Endpoint{kLoopbackIp, socket->port()};
  receiver.group = group;
  receiver.size = sender.size;
  receiver.language = sender.language;
  receiver.bandwidth = sender.bandwidth;
  sender.remote = group ? *group : host::Endpoint{kLoopbackIp, socket->port()};

  spec.record = record;
  spec.epilogue = &TellFigures;
  host::SenderRole sending(std::move(sender));
  host::ReceiverRole receiving(std::move(receiver), &*socket);
  return host::Conclude(parser, host::RunOnPage(spec, {&sending, &receiving}));
}

const host::CommandRegistration kLoopback({
    "loopback",
    kSynopsis,
    "the main job: a sender and a receiver side by side on one page, through the network",
    &Run,
});

}  // namespace
