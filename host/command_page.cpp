// velmora page: runs an HTML page that drives controls, as a browser runs it: its
// <object> controls sited on one page window beside its buttons, text fields and text,
// its scripts run with mujs, its timers and buttons on the page's message loop. The page
// runs until --seconds have passed, the window is closed, or SIGINT or SIGTERM arrives;
// then it unloads (onunload, then every control is released), and one JSON object tells
// what the page asked of the camera and the network and what it was granted. Exit status
// 0 when the page ran, 1 when it could not be loaded, a control could not be created or a
// script had to be stopped, 2 for a usage error.
#include <stdlib.h>

#include <charconv>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "host/activation.h"
#include "host/command.h"
#include "host/exit_status.h"
#include "host/html/html_page.h"
#include "host/html/page_document.h"
#include "host/html/page_permissions.h"
#include "host/html/script_watchdog.h"
#include "host/options.h"
#include "host/session.h"
#include "platform/view/view.h"
#include "platform/winsock/socket_limits.h"

namespace {

constexpr const char* kSynopsis =
    "FILE.html [--seconds N] [--window] [--snapshot FILE.png] [--click ID[@SECONDS]]... "
    "[--allow camera,send=HOST:PORT,recv=PORT,...] [--trust] [--script-seconds N] "
    "[--script-memory MB]";

struct Click {
  std::string id;
  double seconds = 0;
};

std::string Quoted(std::string_view text) {
  std::string quoted(1, '\'');
  quoted.append(text);
  quoted += '\'';
  return quoted;
}

// "ID" or "ID@SECONDS" (seconds from 0, a fraction is fine).
host::Parsed<Click> ParseClick(std::string_view text) {
  Click click;
  const size_t at = text.rfind('@');
  click.id = std::string(text.substr(0, at));
  if (click.id.empty()) return host::Parsed<Click>::Fail(Quoted(text) + " names no button");
  if (at != std::string_view::npos) {
    const std::string_view when = text.substr(at + 1);
    double seconds = -1;
    const auto [end, ec] = std::from_chars(when.data(), when.data() + when.size(), seconds);
    if (ec != std::errc() || end != when.data() + when.size() || !(seconds >= 0) || seconds > 1e6)
      return host::Parsed<Click>::Fail(Quoted(when) + " is not a number of seconds");
    click.seconds = seconds;
  }
  return host::Parsed<Click>::Ok(std::move(click));
}

bool ReadFile(const std::string& path, std::string* text) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::stringstream s;
  s << in.rdbuf();
  if (in.bad()) return false;
  *text = s.str();
  return true;
}

// What the run asked and was given, with what the sockets refused; one line of JSON.
void PrintSummary(const std::string& file, const host::html::PagePermissions& permissions,
                  const std::string& stopped) {
  const platform::SocketLimitCounters refused = platform::GetSocketLimitCounters();
  nlohmann::json summary = {
      {"page", file},
      {"asked", permissions.Asked()},
      {"granted", permissions.Granted()},
      {"refused", {{"datagrams", refused.datagramsRefused}, {"joins", refused.joinsRefused}}},
  };
  if (!stopped.empty()) summary["script_stopped"] = stopped;
  std::printf("%s\n", summary.dump().c_str());
  std::fflush(stdout);
}

int Run(std::span<const char* const> args) {
  host::SessionOptions session;
  std::vector<std::string> files;
  std::vector<Click> clicks;
  bool trust = false;
  std::vector<host::html::PageRequest> grants;
  host::html::PageLimits limits;
  host::OptionParser parser(
      "page", kSynopsis,
      "Runs an HTML page that drives controls: each <object classid=\"clsid:{...}\"> is a\n"
      "control sited on the page, buttons, text fields and text beside them, in document\n"
      "order; the page's scripts run with mujs, then the body's onload. A page may create\n"
      "only classes registered as safe for scripting and for initialising, unless --trust.\n"
      "The camera, each destination and each port to listen at are asked of the person\n"
      "(with --window) or given by --allow; what is not is refused, as the method refuses.\n"
      "alert() is a message box (on standard error without a window), console.log a line\n"
      "on standard output, an uncaught script error a line on standard error.");
  parser.Operands("FILE.html", "the page", 1, &files);
  host::AddSessionOptions(parser, session);
  parser
      .Values("click", "ID[@SECONDS]",
              "press the button ID that many seconds after the page has loaded (again for "
              "more)",
              "",
              [&clicks](const char* text) -> std::string {
                auto parsed = ParseClick(text);
                if (!parsed.value) return parsed.error;
                clicks.push_back(std::move(*parsed.value));
                return {};
              })
      .Values("allow", "LIST",
              "what the page may have without asking: camera, send=HOST:PORT (video and "
              "keep-alives to there), recv=PORT (listen at that port), recv=GROUP:PORT (join "
              "the group); comma-separated, again for more",
              "nothing",
              [&grants](const char* text) { return host::html::ParseGrants(text, &grants); })
      .Flag("trust", &trust,
            "create classes that are not marked safe for pages too, and allow the page "
            "everything")
      .Value("script-seconds", "N",
             "how long one script, handler or timer may run before the page is ended", "10",
             Store(&limits.scriptSeconds, host::ParseSeconds))
      .Value("script-memory", "MB", "the most memory the page's scripts may hold", "256",
             [&limits](const char* text) -> std::string {
               auto parsed = host::ParseInteger(text, 1, 4096);
               if (!parsed.value) return parsed.error;
               limits.scriptBytes = static_cast<size_t>(*parsed.value) << 20;
               return {};
             });
  if (auto exit = parser.Parse(args)) return *exit;
  if (files.empty()) return parser.UsageError("which page? (FILE.html)");
  if (std::error_code ec; std::filesystem::is_directory(files.front(), ec))
    return parser.UsageError("'" + files.front() + "' is a folder, not a page (FILE.html)");
  if (auto checked = host::CheckSessionOptions(session); !checked)
    return parser.UsageError(checked.failure().reason);

  const host::Console console("page", host::PrefersProgress(session.progress));
  // The camera a page's InitCapture(0) opens, unless the user chose the drivers.
  setenv("CAPTURE_DRIVERS", "pattern", 0);
  std::string html;
  if (!ReadFile(files.front(), &html)) {
    console.Say("cannot read the page %s", files.front().c_str());
    return host::kExitFailed;
  }
  host::html::PageDocument document = host::html::ParsePage(html, limits);
  html.clear();
  if (!document.refused.empty()) {
    console.Say("%s is not shown: %s", files.front().c_str(), document.refused.c_str());
    return host::kExitFailed;
  }
  host::ShowOnScreenIfAsked(session, console);

  int status = host::kExitOk;
  {
    host::ComScope com;
    host::Session run(session.seconds);
    host::html::PageSettings settings;
    settings.fileName = files.front();
    settings.trust = trust;
    settings.grants = grants;
    settings.askOnScreen = platform::OnScreenViewActive();
    settings.limits = limits;
    host::html::HtmlPage page(std::move(document), std::move(settings), console);
    // A script may show a modal view (ShowFullScreen) while the page loads, before the
    // session's clock runs: the time counts from here for ending it.
    const auto began = std::chrono::steady_clock::now();
    const auto timeUp = [&] {
      return session.seconds &&
             std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count() >=
                 *session.seconds;
    };
    // A script that never returns holds the window thread: this ends the run instead.
    const host::html::ScriptWatchdog watchdog(
        page.scripts(), limits.scriptSeconds, [&] { return timeUp() || run.interrupted(); },
        [&](const host::html::RunningScript& script, double seconds) {
          const std::string stopped = script.what;
          console.Say(
              "%s ran for %.1f s and was stopped: %s; the page is ended", stopped.c_str(), seconds,
              seconds >= limits.scriptSeconds ? "longer than a script may run (--script-seconds)"
                                              : "the run was over");
          PrintSummary(files.front(), page.permissions(), stopped);
        });
    page.EndModalWhen([&] {
      return timeUp() || run.interrupted() || (page.page() != nullptr && run.Over(*page.page()));
    });
    page.Load();
    if (page.page() == nullptr || page.hwnd() == nullptr) {
      console.Say("the page window could not be created");
      return host::kExitFailed;
    }
    for (const Click& click : clicks) page.PressLater(click.id, click.seconds);
    if (!timeUp())
      run.Run(*page.page(), [&](double elapsed) { console.Progress("%.0fs", elapsed); });
    if (!host::WriteSnapshot(session, page.hwnd(), console)) status = host::kExitFailed;
    page.Unload();
    if (page.failed()) status = host::kExitFailed;
    PrintSummary(files.front(), page.permissions(), {});
  }
  return status;
}

const host::CommandRegistration kPage({
    "page",
    kSynopsis,
    "runs an HTML page whose scripts drive controls (objects, buttons, timers)",
    &Run,
});

}  // namespace
