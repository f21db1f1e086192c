// A message-box handler that records every box and answers IDOK (or a chosen answer).
// Installs itself on construction and puts the previous handler back on destruction.
// Boxes may come from any thread; the record is guarded.
#pragma once

#include <mutex>
#include <ostream>
#include <string>
#include <vector>

#include "platform/win/msgbox.h"

namespace velmora::test {

struct RecordedBox {
  HWND owner = nullptr;
  std::string text;     // ANSI bytes as handed over
  std::string caption;  // ANSI bytes as handed over
  UINT style = 0;

  bool operator==(const RecordedBox&) const = default;
};

// Readable boxes in failure messages.
void PrintTo(const RecordedBox& box, std::ostream* os);

class RecordingMessageBox {
 public:
  explicit RecordingMessageBox(int answer = IDOK);
  ~RecordingMessageBox();
  RecordingMessageBox(const RecordingMessageBox&) = delete;
  RecordingMessageBox& operator=(const RecordingMessageBox&) = delete;

  std::vector<RecordedBox> boxes() const;
  size_t count() const;
  void clear();

 private:
  mutable std::mutex mutex_;
  std::vector<RecordedBox> boxes_;
  int answer_;
  platform::MessageBoxHandler previous_;
};

}  // namespace velmora::test
