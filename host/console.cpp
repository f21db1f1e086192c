/*
 * Formats printf-style messages into lines on standard error behind the command's name; Say and
 * Progress share one formatter, and Progress returns before formatting when progress is off.
 */
#include "host/console.h"

#include <unistd.h>

#include <cstdarg>
#include <cstdio>

namespace host {
namespace {

void SayTo(const std::string& command, const char* format, va_list args) {
  // Text beyond 2047 bytes is cut off; the prefix and newline are added afterwards, so they
  // survive.
  char line[2048];
  std::vsnprintf(line, sizeof line, format, args);
  std::fprintf(stderr, "velmora %s: %s\n", command.c_str(), line);
}

}  // namespace

Console::Console(std::string command, bool progress)
    : command_(std::move(command)), progress_(progress) {}

void Console::Say(const char* format, ...) const {
  va_list args;
  va_start(args, format);
  SayTo(command_, format, args);
  va_end(args);
}

void Console::Progress(const char* format, ...) const {
  if (!progress_) return;
  va_list args;
  va_start(args, format);
  SayTo(command_, format, args);
  va_end(args);
}

bool PrefersProgress(bool asked) {
  return asked || isatty(STDERR_FILENO) == 1;
}

}  // namespace host
