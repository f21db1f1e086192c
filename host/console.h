// Where a command's words go: errors, notes and progress on standard error, each line
// behind "velmora COMMAND: "; the JSON summary alone on standard output.
//
// Progress on a terminal is one line rewritten in place (as ffmpeg's is), ended before any
// other line; elsewhere, when asked for, a line a second.
#pragma once

#include <string>

namespace host {

class Console {
 public:
  // progress: whether progress lines are wanted (PrefersProgress).
  Console(std::string command, bool progress = false);
  // Ends a progress line left open.
  ~Console();
  Console(const Console&) = delete;
  Console& operator=(const Console&) = delete;

  const std::string& command() const { return command_; }
  bool progress() const { return progress_; }
  void set_progress(bool on) { progress_ = on; }

  // One line on standard error.
  void Say(const char* format, ...) const __attribute__((format(printf, 2, 3)));
  // Each line of text, as Say would tell it.
  void SayLines(const std::string& text) const;
  // A progress line, only when progress is wanted.
  void Progress(const char* format, ...) const __attribute__((format(printf, 2, 3)));
  // Ends the progress line rewritten in place, if one is open, so that what comes next
  // (the summary on the same terminal) starts on a line of its own.
  void EndProgress() const;

 private:
  std::string command_;
  bool progress_;
  bool inPlace_;  // standard error is a terminal
};

// Progress goes to a person watching: by default only when standard error is a terminal.
bool PrefersProgress(bool asked);

}  // namespace host
