#include "host/console.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cstdio>

namespace host {
namespace {

// Standard error is the process's, so is the line left open on it.
std::atomic<bool> g_progressLineOpen{false};

std::string Format(const char* format, va_list args) {
  char line[2048];
  std::vsnprintf(line, sizeof line, format, args);
  return line;
}

}  // namespace

Console::Console(std::string command, bool progress)
    : command_(std::move(command)), progress_(progress), inPlace_(isatty(STDERR_FILENO) == 1) {}

Console::~Console() {
  EndProgress();
}

void Console::EndProgress() const {
  if (g_progressLineOpen.exchange(false)) {
    std::fputc('\n', stderr);
    std::fflush(stderr);
  }
}

void Console::Say(const char* format, ...) const {
  va_list args;
  va_start(args, format);
  const std::string line = Format(format, args);
  va_end(args);
  EndProgress();
  std::fprintf(stderr, "velmora %s: %s\n", command_.c_str(), line.c_str());
}

void Console::SayLines(const std::string& text) const {
  size_t at = 0;
  while (at <= text.size()) {
    const size_t end = std::min(text.find('\n', at), text.size());
    Say("%s", text.substr(at, end - at).c_str());
    at = end + 1;
  }
}

void Console::Progress(const char* format, ...) const {
  if (!progress_) return;
  va_list args;
  va_start(args, format);
  const std::string line = Format(format, args);
  va_end(args);
  if (inPlace_) {
    // Back to the line's start, the new text, the rest of the old one cleared.
    std::fprintf(stderr, "\rvelmora %s: %s\033[K", command_.c_str(), line.c_str());
    std::fflush(stderr);
    g_progressLineOpen.store(true);
  } else {
    std::fprintf(stderr, "velmora %s: %s\n", command_.c_str(), line.c_str());
  }
}

bool PrefersProgress(bool asked) {
  return asked || isatty(STDERR_FILENO) == 1;
}

}  // namespace host
