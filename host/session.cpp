/*
 * Keeps a page running until its time is up, SIGINT or SIGTERM arrives, or the page is asked to
 * close. A Session's constructor installs handlers that only set a flag, and its destructor puts
 * the former ones back. Run pumps the messages itself, while RunModal leaves the thread to a
 * blocking call and works from a timer; both use TickIfDue for the periodic work and Over for the
 * end. The flag and the saved handlers are globals, so two Sessions must not overlap.
 */
#include "host/session.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "platform/view/view.h"

namespace host {
namespace {

constexpr UINT_PTR kModalTimerId = 0x5E55;
constexpr UINT kModalTickMs = 50;
// How soon SIGINT or SIGTERM is noticed while the page waits for messages.
constexpr DWORD kSignalRecheckMs = 50;

std::atomic<bool> g_interrupted{false};
struct sigaction g_oldInt {};
struct sigaction g_oldTerm {};

// A signal can land in the middle of any call, so nothing but the flag is touched here; the loops
// act on it later.
void OnSignal(int) {
  g_interrupted.store(true);
}

std::string SecondsText(double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", seconds);
  // From 1 up the whole number is printed, because %g would turn 2592000 into 2.592e+06. Smaller
  // values keep their decimals.
  if (seconds >= 1) std::snprintf(text, sizeof text, "%.0f", seconds);
  return text;
}

std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  // "a.png" gives ".", "/a.png" gives "/" and "out/a.png" gives "out".
  return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

void AddSessionOptions(OptionParser& parser, SessionOptions& options, const char* snapshotOf) {
  parser
      .Value("seconds", "N",
             ("how long to run, in seconds: a decimal number from " + SecondsText(kFewestSeconds) +
              " to " + SecondsText(kMostSeconds) + " (30 days)")
                 .c_str(),
             "until SIGINT or SIGTERM", Store(&options.seconds, ParseSeconds))
      .Flag("window", &options.window, "show the page on screen (needs DISPLAY)")
      .Value("snapshot", "FILE.png",
             ("write a picture of " + std::string(snapshotOf) + " there at the end").c_str(),
             "none", StoreText(&options.snapshot))
      .Flag("progress", &options.progress,
            "a progress line every second on standard error even when it is not a terminal");
}

Status CheckOutputFile(const std::string& option, const std::string& path) {
  if (path.empty()) return {};
  const std::string named = "--" + option + ": ";
  // Tested on the text, because stat fails for a folder that does not exist yet and would let
  // "new/" through.
  if (path.back() == '/') return UsageFault(named + "'" + path + "' is a folder");
  struct stat st {};
  // A failing stat is no fault: the file may not exist yet, and the folder check below decides
  // then.
  if (stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
    const char* what = S_ISDIR(st.st_mode)                          ? "a folder"
                       : S_ISFIFO(st.st_mode)                       ? "a FIFO"
                       : S_ISSOCK(st.st_mode)                       ? "a socket"
                       : S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode) ? "a device"
                                                                    : "not a file";
    return UsageFault(named + "'" + path + "' is " + what + ", not a regular file; name a file");
  }
  const std::string folder = FolderOf(path);
  // Creating a file takes both write and search permission on its folder.
  if (access(folder.c_str(), W_OK | X_OK) != 0)
    return UsageFault(named + "cannot write into the folder '" + folder + "'");
  return {};
}

Status CheckSessionOptions(const SessionOptions& options) {
  return CheckOutputFile("snapshot", options.snapshot);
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

Status TakeSnapshot(const SessionOptions& options, HWND hwnd) {
  // No snapshot asked for counts as success, and the window is not touched.
  if (options.snapshot.empty() || platform::WriteWindowPng(hwnd, options.snapshot.c_str()))
    return {};
  return Failed("cannot write the snapshot " + options.snapshot);
}

bool WriteSnapshot(const SessionOptions& options, HWND hwnd, const Console& console) {
  const Status taken = TakeSnapshot(options, hwnd);
  if (!taken) console.SayLines(taken.failure().reason);
  return taken.ok();
}

Session::Session(std::optional<double> seconds) : seconds_(seconds) {
  // Cleared before the handlers go in: a signal left from an earlier Session must not end this
  // one, and clearing later could lose a new signal.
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

void Session::Begin() {
  // Only the first call sets the start, so a caller may begin early and Run or RunModal will not
  // restart the clock.
  if (!began_) began_ = std::chrono::steady_clock::now();
}

double Session::Elapsed() const {
  if (!began_) return 0;
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - *began_).count();
}

bool Session::Over(const Page& page) const {
  return g_interrupted.load() || page.closeAsked() || (seconds_ && Elapsed() >= *seconds_);
}

void Session::TickIfDue(const Ticks& ticks) {
  // Looked at on every call, not once a second, so wanted work does not wait for the next full
  // second.
  if (ticks.wanted && ticks.attend && ticks.wanted()) ticks.attend();
  const double elapsed = Elapsed();
  if (elapsed < nextTick_) return;
  if (ticks.everySecond) ticks.everySecond(elapsed);
  // The next tick falls on the next full second, and missed ones are not made up: a tick handled
  // at 5.3 sets 6.0.
  nextTick_ = std::floor(elapsed) + 1.0;
}

double Session::Run(const Page& page, const Ticks& ticks) {
  Begin();
  while (!Over(page)) {
    double slice = nextTick_ - Elapsed();
    // A limit may fall before the next tick: at 2.0 of 2.5 seconds the wait is 0.5, not 1.
    if (seconds_) slice = std::min(slice, *seconds_ - Elapsed());
    if (slice > 0) {
      // Only the signal flag changes off the queue: looking at it every 5 ms cost a receiver
      // more CPU than its 30 ms ticks.
      platform::PumpMessagesUntil(
          [&] {
            return g_interrupted.load() || page.closeAsked() || (ticks.wanted && ticks.wanted());
          },
          static_cast<DWORD>(slice * 1000.0) + 1, kSignalRecheckMs);
    }
    TickIfDue(ticks);
  }
  return Elapsed();
}

// What the page's timer needs while a modal call runs.
struct Session::Modal {
  Session* session;
  const Page* page;
  const Ticks* ticks;
  const std::function<void()>* endModal;
};

Session::Modal* Session::activeModal_ = nullptr;

void CALLBACK Session::ModalTick(HWND, UINT, UINT_PTR, DWORD) {
  // The timer callback carries no pointer of ours, so the running modal call is found through this
  // static.
  Modal* modal = activeModal_;
  if (modal == nullptr) return;
  modal->session->TickIfDue(*modal->ticks);
  // Every later tick asks again until the modal call returns, so endModal must bear being called
  // more than once.
  if (modal->session->Over(*modal->page)) (*modal->endModal)();
}

void Session::RunModal(const Page& page, const Ticks& ticks, const std::function<void()>& modal,
                       const std::function<void()>& endModal) {
  Begin();
  // When the run is already over, the modal call is not started at all.
  if (Over(page)) return;
  Modal state{this, &page, &ticks, &endModal};
  Modal* const outer = activeModal_;
  activeModal_ = &state;
  SetTimer(page.hwnd(), kModalTimerId, kModalTickMs, &Session::ModalTick);
  modal();
  KillTimer(page.hwnd(), kModalTimerId);
  // state is a local of this call, so the pointer to it must not outlive the return; the timer is
  // stopped first.
  activeModal_ = outer;
}

}  // namespace host
