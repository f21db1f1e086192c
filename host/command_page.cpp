// velmora page: runs an HTML page that drives controls, as a browser runs it: its
// <object> controls sited on one page window beside its buttons, text fields and text,
// its scripts run with mujs, its timers and buttons on the page's message loop. The page
// runs until --seconds have passed, the window is closed, or SIGINT or SIGTERM arrives;
// then it unloads (onunload, then every control is released). Exit status 0 when the page
// ran, 1 when it could not be loaded or a control could not be created, 2 for a usage
// error.
#include <stdlib.h>

#include <charconv>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "host/activation.h"
#include "host/command.h"
#include "host/exit_status.h"
#include "host/html/html_page.h"
#include "host/html/page_document.h"
#include "host/options.h"
#include "host/session.h"

namespace {

constexpr const char* kSynopsis =
    "FILE.html [--seconds N] [--window] [--snapshot FILE.png] [--click ID[@SECONDS]]... "
    "[--trust]";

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

int Run(std::span<const char* const> args) {
  host::SessionOptions session;
  std::vector<std::string> files;
  std::vector<Click> clicks;
  bool trust = false;
  host::OptionParser parser(
      "page", kSynopsis,
      "Runs an HTML page that drives controls: each <object classid=\"clsid:{...}\"> is a\n"
      "control sited on the page, buttons, text fields and text beside them, in document\n"
      "order; the page's scripts run with mujs, then the body's onload. A page may create\n"
      "only classes registered as safe for scripting and for initialising, unless --trust.\n"
      "alert() is a message box (on standard error without a window), console.log a line\n"
      "on standard output, an uncaught script error a line on standard error.");
  parser.Operands("FILE.html", "the page", 1, &files);
  host::AddSessionOptions(parser, session);
  parser
      .Values("click", "ID[@SECONDS]",
              "press the button ID that many seconds after the page has loaded (again for "
              "more)",
              [&clicks](const char* text) -> std::string {
                auto parsed = ParseClick(text);
                if (!parsed.value) return parsed.error;
                clicks.push_back(std::move(*parsed.value));
                return {};
              })
      .Flag("trust", &trust, "create classes that are not marked safe for pages too");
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
  host::ShowOnScreenIfAsked(session, console);

  int status = host::kExitOk;
  {
    host::ComScope com;
    host::Session run(session.seconds);
    host::html::PageSettings settings;
    settings.fileName = files.front();
    settings.trust = trust;
    host::html::HtmlPage page(host::html::ParsePage(html), std::move(settings), console);
    // A script may show a modal view (ShowFullScreen) while the page loads, before the
    // session's clock runs: the time counts from here for ending it.
    const auto began = std::chrono::steady_clock::now();
    const auto timeUp = [&] {
      return session.seconds &&
             std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count() >=
                 *session.seconds;
    };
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
