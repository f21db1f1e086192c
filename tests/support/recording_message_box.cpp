/*
 * Installs a handler that stores a copy of each box under a lock and returns the fixed answer; the
 * handler points to this object, so nested recorders must be destroyed in reverse order for the
 * right handler to come back.
 */
#include "tests/support/recording_message_box.h"

namespace velmora::test {

void PrintTo(const RecordedBox& box, std::ostream* os) {
  *os << "{owner " << box.owner << ", text \"" << box.text << "\", caption \"" << box.caption
      << "\", style " << box.style << "}";
}

RecordingMessageBox::RecordingMessageBox(int answer) : answer_(answer) {
  previous_ = platform::SetMessageBoxHandler(
      [this](HWND owner, const char* text, const char* caption, UINT type) {
        std::lock_guard lock(mutex_);
        // A null text or caption is stored as an empty string, since std::string cannot be built
        // from null.
        boxes_.push_back(RecordedBox{owner, text ? text : "", caption ? caption : "", type});
        return answer_;
      });
}

RecordingMessageBox::~RecordingMessageBox() {
  platform::SetMessageBoxHandler(std::move(previous_));
}

std::vector<RecordedBox> RecordingMessageBox::boxes() const {
  std::lock_guard lock(mutex_);
  return boxes_;
}

size_t RecordingMessageBox::count() const {
  std::lock_guard lock(mutex_);
  return boxes_.size();
}

void RecordingMessageBox::clear() {
  std::lock_guard lock(mutex_);
  boxes_.clear();
}

}  // namespace velmora::test
