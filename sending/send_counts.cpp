#include "sending/send_counts.h"

#include <string>
#include <vector>

namespace sending {

const char* SendCountName(SendCount count) {
  switch (count) {
    case SendCount::kParitySent:
      return "parity_sent";
    case SendCount::kParityBytesSent:
      return "parity_bytes_sent";
    case SendCount::kKeyFrameRequests:
      return "key_frame_requests_received";
    case SendCount::kKeyFramesForced:
      return "key_frames_forced";
    case SendCount::kEnd:
      break;
  }
  return "?";
}

std::shared_ptr<platform::CounterSet> MakeSendCounters() {
  std::vector<std::string> names;
  for (size_t i = 0; i < static_cast<size_t>(SendCount::kEnd); ++i) {
    names.emplace_back(SendCountName(static_cast<SendCount>(i)));
  }
  return std::make_shared<platform::CounterSet>(std::move(names));
}

}  // namespace sending
