// What a receiving control counted, read through the platform by its window: the frames it
// completed and every drop by reason, for the JSON summaries and for the line that says why
// no picture was shown.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "host/summary.h"
#include "platform/win/types.h"

namespace host {

struct ReceiveDrops {
  std::vector<std::pair<std::string, uint64_t>> counts;  // every count the control keeps
  uint64_t Of(std::string_view name) const;
};

ReceiveDrops ReadReceiveDrops(HWND control);

// {"frames_completed": n, "dropped": {reason: n, ...}} merged into a summary.
void AddReceiveDrops(Json& summary, const ReceiveDrops& drops);

// Why datagrams arrived but no picture was shown, from the counts; sizeName is --size.
std::string NoPictureReason(const ReceiveDrops& drops, const char* sizeName);

}  // namespace host
