#include "host/session.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>

#include "platform/view/view.h"

namespace host {
namespace {

std::atomic<bool> g_interrupted{false};
struct sigaction g_oldInt {};
struct sigaction g_oldTerm {};

void OnSignal(int) {
  g_interrupted.store(true);
}

std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

void AddSessionOptions(OptionParser& parser, SessionOptions& options) {
  parser
      .Value("seconds", "N", "how long to run, in seconds (a fraction is fine)",
             "until SIGINT or SIGTERM", Store(&options.seconds, ParseSeconds))
      .Flag("window", &options.window, "show the page on screen (needs DISPLAY)")
      .Value("snapshot", "FILE.png", "write a picture of the page there at the end", "none",
             StoreText(&options.snapshot))
      .Flag("progress", &options.progress,
            "a progress line every second on standard error even when it is not a terminal");
}

std::string CheckSessionOptions(const SessionOptions& options) {
  if (options.snapshot.empty()) return {};
  const std::string folder = FolderOf(options.snapshot);
  if (access(folder.c_str(), W_OK | X_OK) != 0)
    return "--snapshot: cannot write into the folder '" + folder + "'";
  if (options.snapshot.back() == '/') return "--snapshot: '" + options.snapshot + "' is a folder";
  return {};
}

void ShowOnScreenIfAsked(const SessionOptions& options, const Console& console) {
  if (!options.window) return;
  const char* display = std::getenv("DISPLAY");
  if (display == nullptr || *display == '\0') {
    console.Say("--window: DISPLAY is not set; going on without a window");
  } else if (!platform::EnableOnScreenView()) {
    console.Say("--window: cannot show a window on display '%s'; going on without one", display);
  }
}

bool WriteSnapshot(const SessionOptions& options, const Page& page, const Console& console) {
  if (options.snapshot.empty()) return true;
  if (platform::WriteWindowPng(page.hwnd(), options.snapshot.c_str())) return true;
  console.Say("cannot write the snapshot %s", options.snapshot.c_str());
  return false;
}

Session::Session(std::optional<double> seconds) : seconds_(seconds) {
  g_interrupted.store(false);
  struct sigaction sa {};
  sa.sa_handler = &OnSignal;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGINT, &sa, &g_oldInt);
  sigaction(SIGTERM, &sa, &g_oldTerm);
}

Session::~Session() {
  sigaction(SIGINT, &g_oldInt, nullptr);
  sigaction(SIGTERM, &g_oldTerm, nullptr);
}

bool Session::interrupted() const {
  return g_interrupted.load();
}

double Session::Run(const Page& page, const std::function<void(double elapsed)>& everySecond) {
  using Clock = std::chrono::steady_clock;
  const auto began = Clock::now();
  auto elapsed = [&] { return std::chrono::duration<double>(Clock::now() - began).count(); };
  auto over = [&] {
    return g_interrupted.load() || page.closeAsked() || (seconds_ && elapsed() >= *seconds_);
  };
  double nextTick = 1.0;
  while (!over()) {
    double slice = nextTick - elapsed();
    if (seconds_) slice = std::min(slice, *seconds_ - elapsed());
    if (slice > 0) {
      platform::PumpMessagesUntil([&] { return g_interrupted.load() || page.closeAsked(); },
                                  static_cast<DWORD>(slice * 1000.0) + 1);
    }
    if (elapsed() >= nextTick) {
      everySecond(elapsed());
      nextTick = std::floor(elapsed()) + 1.0;
    }
  }
  return elapsed();
}

}  // namespace host
