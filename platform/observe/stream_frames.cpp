#include "platform/observe/stream_frames.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <utility>

namespace platform {
namespace {

struct Slot {
  std::mutex mutex;
  // Held by a notification while it calls, so a concurrent Set cannot free the function
  // under it; copying it allocates nothing.
  std::shared_ptr<const StreamFrameObserver> observer;
  std::atomic<bool> installed{false};
};

Slot& GetSlot() {
  static Slot* slot = new Slot;  // lives to process exit: receivers may notify at exit
  return *slot;
}

}  // namespace

StreamFrameObserver SetStreamFrameObserver(StreamFrameObserver observer) {
  std::shared_ptr<const StreamFrameObserver> next;
  if (observer) next = std::make_shared<const StreamFrameObserver>(std::move(observer));
  Slot& slot = GetSlot();
  std::shared_ptr<const StreamFrameObserver> previous;
  {
    std::lock_guard lock(slot.mutex);
    previous = std::exchange(slot.observer, std::move(next));
    slot.installed.store(slot.observer != nullptr, std::memory_order_release);
  }
  return previous ? *previous : StreamFrameObserver{};
}

void NotifyStreamFrameCompleted(std::span<const uint8_t> bytes, bool keyFrame) {
  Slot& slot = GetSlot();
  if (!slot.installed.load(std::memory_order_acquire)) return;
  std::shared_ptr<const StreamFrameObserver> observer;
  {
    std::lock_guard lock(slot.mutex);
    observer = slot.observer;
  }
  if (observer) (*observer)(CompletedStreamFrame{bytes, keyFrame});
}

}  // namespace platform
