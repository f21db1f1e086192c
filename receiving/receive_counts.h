// What a receiving control counts: the datagrams it read, the frames it completed and
// showed, and every datagram and frame it dropped, by reason. The names are what a host
// reads through the platform's window counters (kReceiveCounterGroup), and what the JSON
// summaries of the host print.
#pragma once

#include <cstddef>
#include <memory>

#include "net/datagram_parser.h"
#include "net/frame_assembler.h"
#include "platform/observe/window_counters.h"

namespace receiving {

inline constexpr const char* kCounterGroup = platform::kReceiveCounterGroup;

enum class Count : size_t {
  kDatagrams,        // read, empty ones included
  kFramesCompleted,  // reassembled whole and handed to the decoder
  kFramesShown,      // decoded and drawn
  // Datagrams dropped by validation.
  kTooLong,
  kBadVersion,
  kPaddingOrExtension,
  kBadPayloadType,
  kTooShort,
  kCsrcPastEnd,
  // Datagrams the assembler did not take.
  kOverCeiling,
  kWaitingForKeyFrame,
  kDoesNotFit,
  kAnotherSource,  // from another source than the one whose pictures are drawn
  // Frames.
  kFrameAbandoned,    // a datagram of another frame came before it was whole
  kFrameAfterLoss,    // completed, but follows a lost frame and is no key frame
  kFrameUndecodable,  // the decoder refused it
  kFrameOtherSize,    // of another picture size than the one the control shows
  kFrameNotShown,     // decoded, with nowhere to draw it
  // Loss repair: what came and was made of it (no drops)...
  kParityReceived,            // parity datagrams taken
  kDatagramsRebuilt,          // lost datagrams made again from parity
  kFramesRepaired,            // frames completed by repair: rebuilt, or their pieces reordered
  kKeyFrameRequestsSent,      // asked for a key frame while waiting for one
  kKeyFrameRequestsReceived,  // requests read here and handed to the process's sender
  // ...and what was dropped.
  kParityDuplicate,        // that parity datagram was held already
  kParityUnusable,         // larger than any parity datagram is
  kFrameFailedCheck,       // came whole, but its bytes are not the sender's frame: not decoded
  kLateForCompletedFrame,  // a datagram of a frame already completed, come after the next began
  kEnd,
};

// The name of each count, as a host reads it.
const char* CountName(Count count);

// A fresh set of every count at 0.
std::shared_ptr<platform::CounterSet> MakeReceiveCounters();

// The count of a validation failure and of an assembler's drop.
Count CountOf(net::DropReason reason);
Count CountOf(net::AssemblyDrop drop);

inline void Add(platform::CounterSet* counts, Count count) {
  if (counts != nullptr) counts->Add(static_cast<size_t>(count));
}

}  // namespace receiving
