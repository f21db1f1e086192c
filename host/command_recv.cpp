// velmora recv: one receiving control on a page of the picture's size, showing the video
// that arrives at --local (and --group) until --seconds have passed, SIGINT or SIGTERM
// arrives or the page is closed; --fullscreen shows it full screen first, until Escape.
// Glass-to-glass latency is read from each picture as it is drawn. Progress once a second
// on standard error; at the end one JSON object on standard output. Exit status 0 when
// video was shown, 1 when a method was refused, nothing was received or shown or the
// snapshot, the latency log or the recording was not written, 2 for a usage error. With
// --record every frame received goes to an MPEG-4 file as it completes.
#include <cstdio>
#include <memory>

#include "host/activation.h"
#include "host/command.h"
#include "host/control_driver.h"
#include "host/exit_status.h"
#include "host/full_screen.h"
#include "host/latency_meter.h"
#include "host/loss_options.h"
#include "host/options.h"
#include "host/page.h"
#include "host/receive_drops.h"
#include "host/receiver.h"
#include "host/recorder.h"
#include "host/session.h"

namespace {

constexpr const char* kSynopsis = "--local IP:PORT [options]";
constexpr int kMargin = 8;

bool WriteLatencyLog(const std::string& path, const host::LatencyMeter& meter,
                     const host::Console& console) {
  if (path.empty()) return true;
  std::FILE* out = std::fopen(path.c_str(), "w");
  bool written = out != nullptr && meter.WriteLog(out);
  if (out != nullptr && std::fclose(out) != 0) written = false;
  if (!written) console.Say("cannot write the latency log %s", path.c_str());
  return written;
}

int Run(std::span<const char* const> args) {
  host::ReceiverOptions receiver;
  host::SessionOptions session;
  bool fullScreen = false;
  std::string latencyLog;
  std::string record;
  host::LossOptions loss;
  host::OptionParser parser(
      "recv", kSynopsis,
      "Shows the live video that arrives at IP:PORT (from velmora send, or any sender of the\n"
      "control's datagrams): the control is activated by its ProgID (its module registered\n"
      "first when need be), placed on a page and driven by its methods. Latency is glass to\n"
      "glass, read from the capture-time barcode of the pattern camera in each picture as it\n"
      "is drawn. Progress on standard error, a JSON summary on standard output.");
  host::AddReceiverOptions(parser, receiver);
  parser
      .Flag("fullscreen", &fullScreen,
            "show the pictures full screen first (ShowFullScreen); Escape on it goes back to the "
            "window")
      .Value("latency-log", "FILE",
             "write a line per picture drawn there at the end: the time it was drawn and its "
             "latency, both in milliseconds ('-' without a barcode)",
             "none", host::StoreText(&latencyLog));
  host::AddRecordOption(parser, &record);
  host::AddLossOptions(parser, loss);
  host::AddSessionOptions(parser, session,
                          "the receiver's window (the full-screen view when it is shown)");
  if (auto exit = parser.Parse(args)) return *exit;
  host::ApplyLossOptions(loss);
  if (auto why = host::PrepareReceiver(receiver); !why.empty()) return parser.UsageError(why);
  if (auto why = host::CheckSessionOptions(session); !why.empty()) return parser.UsageError(why);
  if (auto why = host::CheckOutputFile("latency-log", latencyLog); !why.empty())
    return parser.UsageError(why);
  if (auto why = host::CheckOutputFile("record", record); !why.empty())
    return parser.UsageError(why);

  const host::Console console("recv", host::PrefersProgress(session.progress));
  host::ShowOnScreenIfAsked(session, console);
  host::ComScope com;
  host::Session run(session.seconds);
  host::LatencyMeter meter;
  std::unique_ptr<host::Recorder> recorder;
  if (!record.empty()) {
    std::string why;
    recorder = host::Recorder::Open(record, &why);
    if (!recorder) {
      console.Say("cannot write the recording %s: %s", record.c_str(), why.c_str());
      return host::kExitFailed;
    }
  }
  const auto control = host::CreateControl(console);
  if (!control) return host::kExitFailed;
  const int width = receiver.size.width, height = receiver.size.height;
  host::Page page(width + 2 * kMargin, height + 2 * kMargin, "velmora recv");
  host::SitedControl* sited =
      page.Site(control, {kMargin, kMargin, kMargin + width, kMargin + height}, console);
  if (sited == nullptr) return host::kExitFailed;
  host::ControlDriver ctrl(sited->dispatch(), console);
  meter.Watch(sited->hwnd());
  meter.WatchViewsBeside(page.hwnd());

  const auto start = host::ReceiveCounters::Now();
  if (!host::StartReceiving(ctrl, receiver, nullptr)) return host::kExitFailed;
  auto last = start;
  double lastAt = 0;
  const auto progress = [&](double elapsed) {
    const auto now = host::ReceiveCounters::Now();
    console.Progress(
        "%.0fs %s", elapsed,
        host::ReceiveProgress(now - start, now - last, elapsed - lastAt, meter).c_str());
    last = now;
    lastAt = elapsed;
  };

  // The picture at the end is the view's when the session ends while it is shown.
  std::optional<bool> snapshot;
  if (fullScreen) {
    run.RunModal(
        page, progress, [&] { ctrl.Call("ShowFullScreen"); },
        [&] {
          const HWND view = host::FindFullScreenView(page);
          if (view == nullptr) return;
          if (!snapshot) snapshot = host::WriteSnapshot(session, view, console);
          host::PressEscape(view);
        });
  }
  const double seconds = run.Run(page, progress);
  if (!snapshot) snapshot = host::WriteSnapshot(session, sited->hwnd(), console);
  const auto received = host::ReceiveCounters::Now() - start;
  host::StopReceiving(ctrl);
  const bool logged = WriteLatencyLog(latencyLog, meter, console);
  const bool recorded = host::FinishRecording(recorder.get(), console);

  auto summary = host::ReceiverSummary(received, meter, seconds, receiver);
  const host::ReceiveDrops drops = host::ReadReceiveDrops(sited->hwnd());
  host::AddReceiveDrops(summary, drops);
  summary["snapshot"] =
      session.snapshot.empty() || !*snapshot ? host::Json() : host::Json(session.snapshot);
  summary["record"] = recorder ? recorder->Summary() : host::Json();
  host::PrintSummary(summary);
  int status = *snapshot && logged && recorded ? host::kExitOk : host::kExitFailed;
  if (received.datagrams == 0) {
    console.Say("nothing was received at %s%s%s", receiver.local->Text().c_str(),
                receiver.group ? " or " : "", receiver.group ? receiver.group->Text().c_str() : "");
    status = host::kExitFailed;
  } else if (meter.FramesDrawn() == 0) {
    console.Say("datagrams arrived but no picture was shown: %s",
                host::NoPictureReason(drops, receiver.size.name).c_str());
    status = host::kExitFailed;
  }
  return status;
}

const host::CommandRegistration kRecv({
    "recv",
    kSynopsis,
    "show the live video that arrives at IP:PORT, with its glass-to-glass latency",
    &Run,
});

}  // namespace
