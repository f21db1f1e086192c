// The settings and limits of loss repair: parity datagrams (their overhead) and key-frame
// requests (how often they are sent and answered).
#pragma once

#include <cstdint>

namespace state {

// Defaults while the INI file does not say otherwise; see the README for the measurements
// they were chosen from.
inline constexpr int32_t kDefaultRepairOverhead = 30;  // percent of a frame's datagrams
inline constexpr int32_t kDefaultKeyFrameRequests = 1;
// Overheads above this are taken as this: a parity datagram per data datagram.
inline constexpr int32_t kMaxRepairOverhead = 100;

// The overhead an INI value gives: 0 for 0 and below, at most kMaxRepairOverhead.
constexpr int32_t RepairOverheadFrom(int32_t value) {
  return value <= 0 ? 0 : value > kMaxRepairOverhead ? kMaxRepairOverhead : value;
}

// A sender forces at most one key frame per this many milliseconds, however many requests
// come.
inline constexpr uint32_t kForcedKeyFrameSpacingMs = 500;
// A receiver that waits for a key frame asks again after this many milliseconds.
inline constexpr uint32_t kKeyFrameRequestIntervalMs = 250;

}  // namespace state
