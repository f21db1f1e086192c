/*
 * Ties each Count to the name a host reads and to the drop reasons of the network layer. The
 * numeric value of a Count is its index in the counter set: MakeReceiveCounters lays the names out
 * in enum order, and Add uses the same number to find the slot. A new count therefore belongs
 * before kEnd and needs its own case in CountName.
 */
#include "receiving/receive_counts.h"

#include <string>
#include <vector>

namespace receiving {

// The names are string literals, so the pointer stays valid for the whole run. With no default
// case, a compiler that checks switches over enums can report a count that has no name; kEnd and
// values outside the enum give "?".
const char* CountName(Count count) {
  switch (count) {
    case Count::kDatagrams:
      return "datagrams";
    case Count::kFramesCompleted:
      return "frames_completed";
    case Count::kFramesShown:
      return "frames_shown";
    case Count::kTooLong:
      return "datagram_too_long";
    case Count::kBadVersion:
      return "datagram_not_version_2";
    case Count::kPaddingOrExtension:
      return "datagram_padding_or_extension";
    case Count::kBadPayloadType:
      return "datagram_payload_type";
    case Count::kTooShort:
      return "datagram_too_short";
    case Count::kCsrcPastEnd:
      return "datagram_csrc_past_end";
    case Count::kOverCeiling:
      return "over_reassembly_ceiling";
    case Count::kWaitingForKeyFrame:
      return "waiting_for_key_frame";
    case Count::kDoesNotFit:
      return "does_not_fit";
    case Count::kAnotherSource:
      return "another_source";
    case Count::kFrameAbandoned:
      return "frame_abandoned_incomplete";
    case Count::kFrameAfterLoss:
      return "frame_after_lost_frame";
    case Count::kFrameUndecodable:
      return "frame_undecodable";
    case Count::kFrameOtherSize:
      return "frame_of_another_size";
    case Count::kFrameNotShown:
      return "frame_not_shown";
    case Count::kParityReceived:
      return "parity_received";
    case Count::kDatagramsRebuilt:
      return "datagrams_rebuilt";
    case Count::kFramesRepaired:
      return "frames_repaired";
    case Count::kKeyFrameRequestsSent:
      return "key_frame_requests_sent";
    case Count::kKeyFrameRequestsReceived:
      return "key_frame_requests_received";
    case Count::kParityDuplicate:
      return "parity_duplicate";
    case Count::kParityUnusable:
      return "parity_unusable";
    case Count::kFrameFailedCheck:
      return "frame_failed_check";
    case Count::kLateForCompletedFrame:
      return "late_for_completed_frame";
    case Count::kEnd:
      break;
  }
  return "?";
}

std::shared_ptr<platform::CounterSet> MakeReceiveCounters() {
  std::vector<std::string> names;
  // kEnd is the number of counts and gets no slot itself. For example, kTooLong has the value 3,
  // so "datagram_too_long" lands at index 3, where Add(counts, Count::kTooLong) adds.
  for (size_t i = 0; i < static_cast<size_t>(Count::kEnd); ++i) {
    names.emplace_back(CountName(static_cast<Count>(i)));
  }
  return std::make_shared<platform::CounterSet>(std::move(names));
}

// TakeDatagram asks this only after validation refused a datagram. kNone and values outside the
// enum still map to a real count, so the result can be used as an index in every case.
Count CountOf(net::DropReason reason) {
  switch (reason) {
    case net::DropReason::kTooLong:
      return Count::kTooLong;
    case net::DropReason::kBadVersion:
      return Count::kBadVersion;
    case net::DropReason::kPaddingOrExtension:
      return Count::kPaddingOrExtension;
    case net::DropReason::kBadPayloadType:
      return Count::kBadPayloadType;
    case net::DropReason::kTooShort:
    case net::DropReason::kNone:
      return Count::kTooShort;
    case net::DropReason::kCsrcPastEnd:
      return Count::kCsrcPastEnd;
  }
  return Count::kTooShort;
}

// Meant for a datagram that the assembler reported as dropped. As above, kNone and unknown values
// fall back to a real count, here kDoesNotFit. A datagram from another source never gets this far;
// TakeDatagram counts it directly.
Count CountOf(net::AssemblyDrop drop) {
  switch (drop) {
    case net::AssemblyDrop::kCeilingReached:
      return Count::kOverCeiling;
    case net::AssemblyDrop::kWaitingForKeyFrame:
      return Count::kWaitingForKeyFrame;
    case net::AssemblyDrop::kDoesNotFit:
    case net::AssemblyDrop::kNone:
      return Count::kDoesNotFit;
  }
  return Count::kDoesNotFit;
}

}  // namespace receiving
