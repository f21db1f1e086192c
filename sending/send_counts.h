// What the sender counts beside the platform's datagram counters: the parity it sent and the
// key frames it was asked for and forced. Published under the sending control's window in
// the group platform::kSendCounterGroup; the JSON summaries of the host print them.
#pragma once

#include <cstddef>
#include <memory>

#include "platform/observe/window_counters.h"

namespace sending {

enum class SendCount : size_t {
  kParitySent,        // parity datagrams
  kParityBytesSent,   // their bytes
  kKeyFrameRequests,  // requests read, by the sender itself or a receiving control
  kKeyFramesForced,   // key frames coded because of a request
  kEnd,
};

const char* SendCountName(SendCount count);

std::shared_ptr<platform::CounterSet> MakeSendCounters();

inline void Add(platform::CounterSet* counts, SendCount count, uint64_t n = 1) {
  if (counts != nullptr) counts->Add(static_cast<size_t>(count), n);
}

}  // namespace sending
