// Named counters that a component keeps for a window and a host reads by that window,
// without touching the component: a receiving control's drops by reason, for instance.
// The names are fixed when the set is made, so counting is one relaxed atomic add and
// never looks a name up.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/win/types.h"

namespace platform {

// The group under which a receiving control publishes its counts.
inline constexpr const char* kReceiveCounterGroup = "receive";
// The group under which a sending control publishes its counts.
inline constexpr const char* kSendCounterGroup = "send";

class CounterSet {
 public:
  explicit CounterSet(std::vector<std::string> names);

  // Any thread. An index past the names is ignored.
  void Add(size_t index, uint64_t n = 1) {
    if (index < names_.size()) values_[index].fetch_add(n, std::memory_order_relaxed);
  }
  uint64_t Value(size_t index) const {
    return index < names_.size() ? values_[index].load(std::memory_order_relaxed) : 0;
  }
  void Clear();

  // Every counter with its name, in the order of the names.
  std::vector<std::pair<std::string, uint64_t>> Snapshot() const;

 private:
  std::vector<std::string> names_;
  std::unique_ptr<std::atomic<uint64_t>[]> values_;
};

// Makes counters readable under (window, group), in place of any set published there
// before. The set stays readable after the window is gone, until withdrawn, so a host can
// read the final figures of a control it has closed.
void PublishCounters(HWND window, std::string_view group, std::shared_ptr<const CounterSet> set);
void WithdrawCounters(HWND window, std::string_view group);

// The counters published under (window, group); empty when there are none.
std::vector<std::pair<std::string, uint64_t>> ReadCounters(HWND window, std::string_view group);

}  // namespace platform
