// Message boxes: the host's handler, or the default that writes to standard error.
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>

#include "platform/win/codepage.h"
#include "platform/win/msgbox.h"

namespace {

std::mutex& HandlerMutex() {
  static auto* mutex = new std::mutex;
  return *mutex;
}

std::shared_ptr<const platform::MessageBoxHandler>& HandlerSlot() {
  static auto* slot = new std::shared_ptr<const platform::MessageBoxHandler>;
  return *slot;
}

int DefaultMessageBox(HWND, const char* text, const char* caption, UINT) {
  const std::string line = platform::AnsiToUtf8(caption) + ": " + platform::AnsiToUtf8(text) + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
  return IDOK;
}

}  // namespace

// MessageBoxA: shows text and caption (ANSI) through the installed handler.
int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type) {
  // As on Windows, a missing caption reads "Error"; a missing text is empty.
  const char* shownText = text ? text : "";
  const char* shownCaption = caption ? caption : "Error";
  std::shared_ptr<const platform::MessageBoxHandler> handler;
  {
    std::lock_guard lock(HandlerMutex());
    handler = HandlerSlot();
  }
  // Called without the lock: a handler may itself swap handlers or show a box.
  if (handler) return (*handler)(owner, shownText, shownCaption, type);
  return DefaultMessageBox(owner, shownText, shownCaption, type);
}

namespace platform {

MessageBoxHandler SetMessageBoxHandler(MessageBoxHandler handler) {
  std::shared_ptr<const MessageBoxHandler> next;
  if (handler) next = std::make_shared<const MessageBoxHandler>(std::move(handler));
  std::lock_guard lock(HandlerMutex());
  std::shared_ptr<const MessageBoxHandler> previous = std::move(HandlerSlot());
  HandlerSlot() = std::move(next);
  return previous ? *previous : MessageBoxHandler{};
}

}  // namespace platform
