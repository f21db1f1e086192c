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
};

// One registry for the frames that decoded, one for every frame assembled.
enum class Stage { kCompleted, kAssembled };

Registry& GetRegistry(Stage stage) {
  // Live to process exit: receivers may notify then.
  static Registry* registries = new Registry[2];
  return registries[stage == Stage::kCompleted ? 0 : 1];
}

std::atomic<StreamFrameObserverId> g_nextId{1};

StreamFrameObserverId Add(Stage stage, HWND window, StreamFrameObserver observer) {
  if (!observer) return 0;
  Registry& r = GetRegistry(stage);
  std::lock_guard lock(r.mutex);
  auto list = std::make_shared<List>(*r.list);
  const StreamFrameObserverId id = g_nextId.fetch_add(1);
  list->push_back({id, window, std::move(observer)});
  r.list = std::move(list);
  r.any.store(true, std::memory_order_release);
  return id;
}

void Remove(Stage stage, StreamFrameObserverId id) {
  Registry& r = GetRegistry(stage);
  std::shared_ptr<const List> old;  // freed outside the lock
  std::lock_guard lock(r.mutex);
  auto list = std::make_shared<List>();
  for (const Entry& e : *r.list) {
    if (e.id != id) list->push_back(e);
  }
  r.any.store(!list->empty(), std::memory_order_release);
  old = std::exchange(r.list, std::move(list));
}

void Notify(Stage stage, HWND window, std::span<const uint8_t> bytes, bool keyFrame) {
  Registry& r = GetRegistry(stage);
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
  return Add(Stage::kCompleted, window, std::move(observer));
}

StreamFrameObserverId AddAssembledFrameObserver(HWND window, StreamFrameObserver observer) {
  return Add(Stage::kAssembled, window, std::move(observer));
}

void RemoveStreamFrameObserver(StreamFrameObserverId id) {
  Remove(Stage::kCompleted, id);
  Remove(Stage::kAssembled, id);
}

void NotifyStreamFrameCompleted(HWND window, std::span<const uint8_t> bytes, bool keyFrame) {
  Notify(Stage::kCompleted, window, bytes, keyFrame);
}

void NotifyStreamFrameAssembled(HWND window, std::span<const uint8_t> bytes, bool keyFrame) {
  Notify(Stage::kAssembled, window, bytes, keyFrame);
}

}  // namespace platform
