// What every command that runs controls on a page shares: the options of the run
// (--seconds, --window, --snapshot, --progress), showing the page on screen, and the loop
// that pumps the page's messages until the time is up, SIGINT or SIGTERM arrives, or the
// page is closed, with a tick once a second for progress lines.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "host/console.h"
#include "host/options.h"
#include "host/page.h"

namespace host {

struct SessionOptions {
  std::optional<double> seconds;  // until interrupted when none
  bool window = false;
  bool progress = false;
  std::string snapshot;  // a PNG file of the page at the end; none when empty
};

void AddSessionOptions(OptionParser& parser, SessionOptions& options);

// What is wrong with the options before anything runs (the snapshot's folder); empty
// when nothing is.
std::string CheckSessionOptions(const SessionOptions& options);

// Turns the on-screen view on for --window; says why not when it cannot be.
void ShowOnScreenIfAsked(const SessionOptions& options, const Console& console);

// Writes the page's picture for --snapshot; false (told) when it was asked and not written.
bool WriteSnapshot(const SessionOptions& options, const Page& page, const Console& console);

class Session {
 public:
  // Takes SIGINT and SIGTERM for its life: they end Run.
  explicit Session(std::optional<double> seconds);
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // Pumps messages until the end; calls everySecond(seconds since Run began) once a
  // second. Returns the seconds it ran.
  double Run(const Page& page, const std::function<void(double elapsed)>& everySecond);

  // Whether a signal ended it (or came before it).
  bool interrupted() const;

 private:
  std::optional<double> seconds_;
};

}  // namespace host
