// Where a command's words go: errors, notes and progress on standard error, each line
// behind "velmora COMMAND: "; the JSON summary alone on standard output.
#pragma once

#include <string>

namespace host {

class Console {
 public:
  // progress: whether progress lines are wanted (PrefersProgress).
  Console(std::string command, bool progress = false);

  const std::string& command() const { return command_; }
  bool progress() const { return progress_; }
  void set_progress(bool on) { progress_ = on; }

  // One line on standard error.
  void Say(const char* format, ...) const __attribute__((format(printf, 2, 3)));
  // A progress line, only when progress is wanted.
  void Progress(const char* format, ...) const __attribute__((format(printf, 2, 3)));

 private:
  std::string command_;
  bool progress_;
};

// Progress goes to a person watching: by default only when standard error is a terminal.
bool PrefersProgress(bool asked);

}  // namespace host
