// velmora send: one sending control on a page of the picture's size, streaming live video
// to --remote until --seconds have passed, SIGINT or SIGTERM arrives or the page is closed.
// Progress once a second on standard error; at the end one JSON object on standard output.
// Exit status 0 when video was sent, 1 when a method was refused, nothing was sent or the
// snapshot was not written, 2 for a usage error.
#include "host/activation.h"
#include "host/command.h"
#include "host/control_driver.h"
#include "host/exit_status.h"
#include "host/loss_options.h"
#include "host/options.h"
#include "host/page.h"
#include "host/recorder.h"
#include "host/sender.h"
#include "host/session.h"

namespace {

constexpr const char* kSynopsis = "--remote IP:PORT [options]";
constexpr int kMargin = 8;

int Run(std::span<const char* const> args) {
  host::SenderOptions sender;
  host::SessionOptions session;
  host::LossOptions loss;
  std::string record;
  host::OptionParser parser(
      "send", kSynopsis,
      "Streams live video from a capture driver to IP:PORT: the control is activated by its\n"
      "ProgID (its module registered first when need be), placed on a page and driven by its\n"
      "methods. Progress on standard error, a JSON summary on standard output. A camera:\n"
      "  ffmpeg -f v4l2 -i /dev/video0 -s 352x288 -pix_fmt yuv420p -f yuv4mpegpipe - |\n"
      "    velmora send --camera file:- --remote 127.0.0.1:6000");
  host::AddSenderOptions(parser, sender);
  host::AddLossOptions(parser, loss);
  host::AddSentRecordOption(parser, &record);
  host::AddSessionOptions(parser, session);
  if (auto exit = parser.Parse(args)) return *exit;
  host::ApplyLossOptions(loss);
  if (auto why = host::CheckOutputFile("record", record); !why.empty())
    return parser.UsageError(why);
  if (auto why = host::PrepareSender(sender); !why.empty()) return parser.UsageError(why);
  if (auto why = host::CheckSessionOptions(session); !why.empty()) return parser.UsageError(why);

  const host::Console console("send", host::PrefersProgress(session.progress));
  host::ShowOnScreenIfAsked(session, console);
  host::ComScope com;
  host::Session run(session.seconds);
  std::unique_ptr<host::Recorder> recorder;
  if (!record.empty()) {
    std::string why;
    recorder = host::Recorder::Open(record, &why, host::Recorder::Frames::kSent);
    if (!recorder) {
      console.Say("cannot write the recording %s: %s", record.c_str(), why.c_str());
      return host::kExitFailed;
    }
  }
  const auto control = host::CreateControl(console);
  if (!control) return host::kExitFailed;
  const int width = sender.size.width, height = sender.size.height;
  host::Page page(width + 2 * kMargin, height + 2 * kMargin, "velmora send");
  host::SitedControl* sited =
      page.Site(control, {kMargin, kMargin, kMargin + width, kMargin + height}, console);
  if (sited == nullptr) return host::kExitFailed;
  host::ControlDriver ctrl(sited->dispatch(), console);

  const auto start = host::SendCounters::Now();
  const uint64_t framesBefore = host::FramesSent(sited->hwnd());
  if (!host::StartSending(ctrl, sender)) return host::kExitFailed;
  auto last = start;
  double lastAt = 0;
  const double seconds = run.Run(page, [&](double elapsed) {
    const auto now = host::SendCounters::Now();
    console.Progress(
        "%s", host::SendProgress(elapsed, now - start, now - last, elapsed - lastAt).c_str());
    last = now;
    lastAt = elapsed;
  });
  host::StopSending(ctrl);
  const bool snapshot = host::WriteSnapshot(session, page.hwnd(), console);
  host::FinishSending(ctrl);
  const bool recorded = host::FinishRecording(recorder.get(), console);

  const auto sent = host::SendCounters::Now() - start;
  auto summary =
      host::SenderSummary(sent, host::FramesSent(sited->hwnd()) - framesBefore, seconds, sender);
  host::AddSendRepairCounts(summary, sited->hwnd());
  summary["record"] = recorder ? recorder->Summary() : host::Json();
  summary["snapshot"] =
      session.snapshot.empty() || !snapshot ? host::Json() : host::Json(session.snapshot);
  host::PrintSummary(summary);
  int status = snapshot && recorded ? host::kExitOk : host::kExitFailed;
  if (sent.datagrams == 0) {
    console.Say("nothing was sent%s", sent.frames == 0 ? ": the capture driver gave no frame" : "");
    status = host::kExitFailed;
  }
  return status;
}

const host::CommandRegistration kSend({
    "send",
    kSynopsis,
    "stream live video from a capture driver to IP:PORT",
    &Run,
});

}  // namespace
