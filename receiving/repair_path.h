// The receiving flow's part in loss repair: parity datagrams kept, the pieces of the frame
// being reassembled noted, frames rebuilt from them or put in order, key-frame requests
// handed to the process's sender, and a receiver that lost the stream asking for a key frame.
// Everything is counted (receiving/receive_counts.h). With the control's repair settings off
// (state::RepairState), nothing here acts: the datagram format's rules alone apply.
//
// Window thread only.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "net/frame_assembler.h"
#include "state/process_state.h"
#include "state/receive_state.h"

namespace receiving {

// Reads the control's repair settings from the INI file and sizes what repair needs; off when
// that cannot be had.
void PrepareRepair(state::RepairState& repair);

// What a datagram of ours that carries no video became.
enum class RepairTaken : uint8_t {
  kNotOurs,          // not parity or a request (or the settings are off): validate it as video
  kParity,           // kept for its frame
  kParityCompleted,  // kept, and it completed the frame being reassembled: see outcome
  kRequest,          // a key-frame request, handed to the sender
  kDropped,          // parity that could not be used, counted
};

struct RepairStep {
  RepairTaken taken = RepairTaken::kNotOurs;
  net::Outcome outcome = net::Outcome::kKept;  // for kParityCompleted
  bool marker = false;                         // the completed frame's
};

// Parity and requests, before validation (which would drop them for their extension bit).
// Parity is taken only fromSource: from the source whose frames are assembled.
RepairStep TakeRepairDatagram(state::ReceiveState& receive, state::ProcessVideoState& state,
                              net::FrameAssembler& assembler, std::span<const uint8_t> datagram,
                              bool fromSource);

// A video datagram of the frame that completed last (a duplicate, or one that came after its
// frame was rebuilt): taken, it would give up the frame that began since, or push the
// completed one past its length.
bool IsLateForCompletedFrame(const state::ReceiveState& receive,
                             const state::ProcessVideoState& state,
                             const net::DatagramView& datagram);

// After the assembler appended datagram at offset with outcome kKept or kFrameComplete: notes
// the piece, completes a frame whose every piece has come (duplicated or out of order), and
// checks a frame that completed in arrival order against its parity, putting it in order when
// it came mixed up.
// kFrameComplete or kFrameDiscarded for a frame that repair completed; kDropped for a
// complete frame that is not the sender's and cannot be put right (nLastSeq is 0 again);
// otherwise the outcome as given.
net::Outcome RepairAfterInsert(state::ReceiveState& receive, state::ProcessVideoState& state,
                               net::FrameAssembler& assembler, const net::DatagramView& datagram,
                               uint32_t offset, net::Outcome outcome);

// The frame being reassembled, completed from its pieces and parity when they make it: what
// has come is all there is (the tick read everything waiting, or the next frame's parity
// came). nullopt when there is no such frame or it cannot be made; else its outcome and
// marker (the assembler has it, as after any completing datagram).
// atTickEnd: only when nothing came for the frame during the tick. justCame: the frame whose
// parity has just come, whose pieces are still to come.
std::optional<RepairStep> CompleteOpenFrame(state::ReceiveState& receive,
                                            state::ProcessVideoState& state,
                                            net::FrameAssembler& assembler, bool atTickEnd,
                                            std::optional<uint16_t> justCame = std::nullopt);

// After a tick's reads: a receiver that waits for a key frame while video comes, or whose
// frame in progress lacks a piece (given up during the tick, or still open after a whole tick
// that brought it nothing; it will wait from the next frame on), asks for one,
// where its KeepAlivePackets go, at most once per kKeyFrameRequestIntervalMs for the process.
void AskForKeyFrameIfWaiting(state::ReceiveState& receive, state::ProcessVideoState& state);

}  // namespace receiving
