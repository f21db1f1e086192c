#include "platform/observe/stream_frames.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace platform {
namespace {

struct Entry {
  StreamFrameObserverId id;
  HWND window;
  StreamFrameObserver observer;
};

using List = std::vector<Entry>;

struct Registry {
  std::mutex mutex;
  // Replaced whole on every change, so a notification holds the list it started with while
  // it calls, and taking it allocates nothing.
  std::shared_ptr<const List> list = std::make_shared<const List>();
  std::atomic<bool> any{false};
  StreamFrameObserverId next = 1;
};

// Lives to process exit: receivers and senders may notify then.
Registry& GetRegistry() {
  static Registry* registry = new Registry;
  return *registry;
}
Registry& SentRegistry() {
  static Registry* registry = new Registry;
  return *registry;
}

StreamFrameObserverId Add(Registry& r, HWND window, StreamFrameObserver observer) {
  if (!observer) return 0;
  std::lock_guard lock(r.mutex);
  auto list = std::make_shared<List>(*r.list);
  const StreamFrameObserverId id = r.next++;
  list->push_back({id, window, std::move(observer)});
  r.list = std::move(list);
  r.any.store(true, std::memory_order_release);
  return id;
}

void Remove(Registry& r, StreamFrameObserverId id) {
  std::shared_ptr<const List> old;  // freed outside the lock
  std::lock_guard lock(r.mutex);
  auto list = std::make_shared<List>();
  for (const Entry& e : *r.list) {
    if (e.id != id) list->push_back(e);
  }
  r.any.store(!list->empty(), std::memory_order_release);
  old = std::exchange(r.list, std::move(list));
}

void Notify(Registry& r, HWND window, std::span<const uint8_t> bytes, bool keyFrame) {
  if (!r.any.load(std::memory_order_acquire)) return;
  std::shared_ptr<const List> list;
  {
    std::lock_guard lock(r.mutex);
    list = r.list;
  }
  const CompletedStreamFrame frame{bytes, keyFrame, window};
  for (const Entry& e : *list) {
    if (e.window == nullptr || e.window == window) e.observer(frame);
  }
}

}  // namespace

StreamFrameObserverId AddStreamFrameObserver(HWND window, StreamFrameObserver observer) {
  return Add(GetRegistry(), window, std::move(observer));
}

void RemoveStreamFrameObserver(StreamFrameObserverId id) {
  Remove(GetRegistry(), id);
}

void NotifyStreamFrameCompleted(HWND window, std::span<const uint8_t> bytes, bool keyFrame) {
  Notify(GetRegistry(), window, bytes, keyFrame);
}

StreamFrameObserverId AddSentFrameObserver(StreamFrameObserver observer) {
  return Add(SentRegistry(), nullptr, std::move(observer));
}

void RemoveSentFrameObserver(StreamFrameObserverId id) {
  Remove(SentRegistry(), id);
}

void NotifyStreamFrameSent(std::span<const uint8_t> bytes, bool keyFrame) {
  Notify(SentRegistry(), nullptr, bytes, keyFrame);
}

}  // namespace platform
