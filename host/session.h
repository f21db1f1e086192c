// What every command that runs controls on a page shares: the options of the run
// (--seconds, --window, --snapshot, --progress), showing the page on screen, and the loop
// that pumps the page's messages until the time is up, SIGINT or SIGTERM arrives, or the
// page is closed, with a tick once a second for progress lines.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "host/console.h"
#include "host/options.h"
#include "host/page.h"
#include "host/result.h"

namespace host {

struct SessionOptions {
  std::optional<double> seconds;  // until interrupted when none
  bool window = false;
  bool progress = false;
  std::string snapshot;  // a PNG file of the page at the end; none when empty
};

// snapshotOf: what --snapshot writes, for its help ("the page").
void AddSessionOptions(OptionParser& parser, SessionOptions& options,
                       const char* snapshotOf = "the page");

// What is wrong with the options before anything runs (the snapshot's file), as a usage
// fault.
Status CheckSessionOptions(const SessionOptions& options);
// Why a file that --option names cannot be written, as a usage fault: its folder cannot be
// written into, or it is something other than a regular file (a FIFO would block the run
// in open() or at its end, a device would take what it is given). A file that does not
// exist yet is fine, so is an empty path.
Status CheckOutputFile(const std::string& option, const std::string& path);

// Turns the on-screen view on for --window; says why not when it cannot be.
void ShowOnScreenIfAsked(const SessionOptions& options, const Console& console);

// Writes the picture of hwnd (the page, a control's window, a full-screen view) for
// --snapshot, when it is asked.
Status TakeSnapshot(const SessionOptions& options, HWND hwnd);
// The same, with the failure told: false when it was asked and not written.
bool WriteSnapshot(const SessionOptions& options, HWND hwnd, const Console& console);

// What a session calls on the page's thread while it runs.
struct Ticks {
  // Once a second, with the seconds since the session began.
  std::function<void(double elapsed)> everySecond;
  // Looked at after every message; when it holds, attend runs before the next one. For
  // work that must not run inside a control's own message (a method call that stops and
  // starts what the message is part of).
  std::function<bool()> wanted;
  std::function<void()> attend;
};

class Session {
 public:
  // Takes SIGINT and SIGTERM for its life: they end Run.
  explicit Session(std::optional<double> seconds);
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // The session's clock starts at the first Run or RunModal; everySecond gets the seconds
  // since then, once a second, across both.

  // Pumps messages until the end. Returns the seconds the session has run.
  double Run(const Page& page, const Ticks& ticks);
  double Run(const Page& page, const std::function<void(double elapsed)>& everySecond) {
    return Run(page, Ticks{everySecond, {}, {}});
  }

  // Calls modal, a call that runs a message loop of its own until something ends it (the
  // control's ShowFullScreen), as part of the session: a timer on the page keeps the
  // seconds ticking meanwhile and, once the session is over, calls endModal on each tick
  // until modal has returned. Nothing is called when the session is already over.
  void RunModal(const Page& page, const Ticks& ticks, const std::function<void()>& modal,
                const std::function<void()>& endModal);

  // Whether the time is up, a signal came or the page was asked to close.
  bool Over(const Page& page) const;
  double Elapsed() const;
  // Whether a signal ended it (or came before it).
  bool interrupted() const;

 private:
  struct Modal;
  static void CALLBACK ModalTick(HWND hwnd, UINT msg, UINT_PTR id, DWORD time);
  // The modal call running, for the page's timer (a timer procedure has no context).
  static Modal* activeModal_;

  void Begin();
  // everySecond once the next whole second has passed; attend when it is wanted.
  void TickIfDue(const Ticks& ticks);

  std::optional<double> seconds_;
  std::optional<std::chrono::steady_clock::time_point> began_;
  double nextTick_ = 1.0;
};

}  // namespace host
