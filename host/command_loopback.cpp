// velmora loopback: the main job in one program. One page with a sending control and a
// receiving control side by side, as a page with two controls has them; the sender streams
// from its camera to the receiver over 127.0.0.1 (or to --group by multicast) until
// --seconds have passed, SIGINT or SIGTERM arrives or the page is closed. At the end one
// JSON object with the sender's and the receiver's summaries, the receiver's with the
// glass-to-glass latency. With --record the frames received go to an MPEG-4 file as they
// complete. Exit status 0 when video went through, 1 when a method was refused, nothing was
// sent or received or the snapshot or the recording was not written, 2 for a usage error.
#include <cstdio>
#include <memory>

#include "host/activation.h"
#include "host/command.h"
#include "host/control_driver.h"
#include "host/exit_status.h"
#include "host/latency_meter.h"
#include "host/loss_options.h"
#include "host/options.h"
#include "host/page.h"
#include "host/receive_drops.h"
#include "host/receiver.h"
#include "host/recorder.h"
#include "host/sender.h"
#include "host/session.h"
#include "host/sockets.h"

namespace {

constexpr const char* kSynopsis = "[options]";
constexpr int kMargin = 8;
constexpr const char* kLoopbackIp = "127.0.0.1";

int Run(std::span<const char* const> args) {
  host::SenderOptions sender;
  std::optional<host::Endpoint> group;
  host::SessionOptions session;
  std::string record;
  host::LossOptions loss;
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
  host::AddLossOptions(parser, loss);
  host::AddSessionOptions(parser, session);
  if (auto exit = parser.Parse(args)) return *exit;
  host::ApplyLossOptions(loss);
  if (auto why = host::PrepareSender(sender); !why.empty()) return parser.UsageError(why);
  if (auto why = host::CheckSessionOptions(session); !why.empty()) return parser.UsageError(why);
  if (auto why = host::CheckOutputFile("record", record); !why.empty())
    return parser.UsageError(why);

  const host::Console console("loopback", host::PrefersProgress(session.progress));
  host::ShowOnScreenIfAsked(session, console);
  std::string why;
  // The receiver reads a socket of the host's, so the port it listens on is known.
  auto socket = host::HostSocket::BindAnyPort(kLoopbackIp, &why);
  if (!socket) {
    console.Say("cannot bind a receive socket on %s: %s", kLoopbackIp, why.c_str());
    return host::kExitFailed;
  }
  host::ReceiverOptions receiver;
  receiver.local = host::Endpoint{kLoopbackIp, socket->port()};
  receiver.group = group;
  receiver.size = sender.size;
  receiver.language = sender.language;
  receiver.bandwidth = sender.bandwidth;
  sender.remote = group ? *group : host::Endpoint{kLoopbackIp, socket->port()};

  int status = host::kExitOk;
  {
    host::ComScope com;
    host::Session run(session.seconds);
    host::LatencyMeter meter;
    std::unique_ptr<host::Recorder> recorder;
    if (!record.empty()) {
      recorder = host::Recorder::Open(record, &why);
      if (!recorder) {
        console.Say("cannot write the recording %s: %s", record.c_str(), why.c_str());
        return host::kExitFailed;
      }
    }
    // Both controls exist before either sends or receives: a new control resets values of
    // the process that a running one relies on.
    const auto sendControl = host::CreateControl(console);
    if (!sendControl) return host::kExitFailed;
    const auto recvControl = host::CreateControl(console);
    if (!recvControl) return host::kExitFailed;
    const int width = sender.size.width, height = sender.size.height;
    host::Page page(2 * width + 3 * kMargin, height + 2 * kMargin, "velmora loopback");
    host::SitedControl* sending =
        page.Site(sendControl, {kMargin, kMargin, kMargin + width, kMargin + height}, console);
    if (sending == nullptr) return host::kExitFailed;
    const int right = 2 * kMargin + width;
    host::SitedControl* receiving =
        page.Site(recvControl, {right, kMargin, right + width, kMargin + height}, console);
    if (receiving == nullptr) return host::kExitFailed;
    host::ControlDriver sendCtrl(sending->dispatch(), console);
    host::ControlDriver recvCtrl(receiving->dispatch(), console);
    meter.Watch(receiving->hwnd());

    const auto sentBefore = host::SendCounters::Now();
    const auto receivedBefore = host::ReceiveCounters::Now();
    const uint64_t framesBefore = host::FramesSent(sending->hwnd());
    // The receiver first: its SetBandwidth would overwrite the sender's frame rate, and it
    // then catches the first picture.
    if (!host::StartReceiving(recvCtrl, receiver, &*socket)) return host::kExitFailed;
    if (!host::StartSending(sendCtrl, sender)) {
      host::StopReceiving(recvCtrl);
      return host::kExitFailed;
    }
    auto last = host::ReceiveCounters::Now();
    double lastAt = 0;
    const double seconds = run.Run(page, [&](double elapsed) {
      const auto sent = host::SendCounters::Now() - sentBefore;
      const auto now = host::ReceiveCounters::Now();
      console.Progress(
          "%.0fs sent frames %llu datagrams %llu, received %s", elapsed,
          static_cast<unsigned long long>(host::FramesSent(sending->hwnd()) - framesBefore),
          static_cast<unsigned long long>(sent.datagrams),
          host::ReceiveProgress(now - receivedBefore, now - last, elapsed - lastAt, meter).c_str());
      last = now;
      lastAt = elapsed;
    });
    host::StopSending(sendCtrl);
    const bool snapshot = host::WriteSnapshot(session, page.hwnd(), console);
    host::FinishSending(sendCtrl);
    const auto sent = host::SendCounters::Now() - sentBefore;
    const auto received = host::ReceiveCounters::Now() - receivedBefore;
    host::StopReceiving(recvCtrl);
    const bool recorded = host::FinishRecording(recorder.get(), console);

    host::Json summary;
    summary["sender"] = host::SenderSummary(sent, host::FramesSent(sending->hwnd()) - framesBefore,
                                            seconds, sender);
    summary["receiver"] = host::ReceiverSummary(received, meter, seconds, receiver);
    const host::ReceiveDrops drops = host::ReadReceiveDrops(receiving->hwnd());
    host::AddReceiveDrops(summary["receiver"], drops);
    host::AddSendRepairCounts(summary["sender"], sending->hwnd());
    summary["seconds"] = summary["sender"]["seconds"];
    summary["record"] = recorder ? recorder->Summary() : host::Json();
    summary["snapshot"] =
        session.snapshot.empty() || !snapshot ? host::Json() : host::Json(session.snapshot);
    host::PrintSummary(summary);
    const host::LatencyFigures latency = meter.Figures();
    char figures[96] = "latency not measured (no picture had a barcode)";
    if (latency.count > 0) {
      std::snprintf(figures, sizeof figures, "latency p50 %.0f ms, p95 %.0f ms glass to glass",
                    latency.p50, latency.p95);
    }
    console.Say("%llu frames sent, %llu shown, %s",
                static_cast<unsigned long long>(summary["sender"]["frames_sent"].get<uint64_t>()),
                static_cast<unsigned long long>(meter.FramesDrawn()), figures);
    if (!snapshot || !recorded) status = host::kExitFailed;
    if (sent.datagrams == 0) {
      console.Say("nothing was sent%s",
                  sent.frames == 0 ? ": the capture driver gave no frame" : "");
      status = host::kExitFailed;
    } else if (received.datagrams == 0 || meter.FramesDrawn() == 0) {
      if (received.datagrams == 0) {
        console.Say("nothing was received");
      } else {
        console.Say("nothing was shown: %s",
                    host::NoPictureReason(drops, receiver.size.name).c_str());
      }
      status = host::kExitFailed;
    }
  }
  // The page and its controls are gone: the socket handed to the receiver can go too.
  return status;
}

const host::CommandRegistration kLoopback({
    "loopback",
    kSynopsis,
    "the main job: a sender and a receiver side by side on one page, through the network",
    &Run,
});

}  // namespace
