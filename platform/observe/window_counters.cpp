#include "platform/observe/window_counters.h"

#include <map>
#include <mutex>
#include <tuple>

namespace platform {
namespace {

struct Published {
  std::mutex mutex;
  std::map<std::pair<HWND, std::string>, std::shared_ptr<const CounterSet>, std::less<>> sets;
};

Published& GetPublished() {
  static Published* published = new Published;  // read by hosts until process exit
  return *published;
}

}  // namespace

CounterSet::CounterSet(std::vector<std::string> names)
    : names_(std::move(names)), values_(new std::atomic<uint64_t>[names_.size()]) {
  Clear();
}

void CounterSet::Clear() {
  for (size_t i = 0; i < names_.size(); ++i) values_[i].store(0, std::memory_order_relaxed);
}

std::vector<std::pair<std::string, uint64_t>> CounterSet::Snapshot() const {
  std::vector<std::pair<std::string, uint64_t>> out;
  out.reserve(names_.size());
  for (size_t i = 0; i < names_.size(); ++i) out.emplace_back(names_[i], Value(i));
  return out;
}

void PublishCounters(HWND window, std::string_view group, std::shared_ptr<const CounterSet> set) {
  Published& p = GetPublished();
  std::lock_guard lock(p.mutex);
  p.sets[{window, std::string(group)}] = std::move(set);
}

void WithdrawCounters(HWND window, std::string_view group) {
  Published& p = GetPublished();
  std::shared_ptr<const CounterSet> old;
  std::lock_guard lock(p.mutex);
  const auto it = p.sets.find(std::pair{window, std::string(group)});
  if (it == p.sets.end()) return;
  old = std::move(it->second);
  p.sets.erase(it);
}

std::vector<std::pair<std::string, uint64_t>> ReadCounters(HWND window, std::string_view group) {
  std::shared_ptr<const CounterSet> set;
  {
    Published& p = GetPublished();
    std::lock_guard lock(p.mutex);
    const auto it = p.sets.find(std::pair{window, std::string(group)});
    if (it != p.sets.end()) set = it->second;
  }
  return set ? set->Snapshot() : std::vector<std::pair<std::string, uint64_t>>{};
}

}  // namespace platform
