/*
 * Turns parity datagrams and noted pieces into whole frames, and falls back on a key-frame request
 * when that fails. PrepareRepair fixes the settings first; after that parity enters through
 * TakeRepairDatagram and video pieces through RepairAfterInsert, and both may complete a frame at
 * once. A tick ends with CompleteOpenFrame and then AskForKeyFrameIfWaiting, in that order, so
 * that a frame still repairable is not asked for again. The steps share receive.repair and the
 * process's sequence values, and lastArrivalTick against nTimerTicks tells them whether the
 * current tick brought anything.
 */
#include "receiving/repair_path.h"

#include "net/frame_repair.h"
#include "net/key_frame_request.h"
#include "net/repair_format.h"
#include "platform/win/ini.h"
#include "platform/win/window.h"
#include "receiving/receive_counts.h"
#include "state/ini_keys.h"
#include "state/repair_settings.h"

namespace receiving {
namespace {

// Completes frame sequence from its pieces and parity when they now make it.
std::optional<net::Outcome> CompleteByRepair(state::ReceiveState& receive,
                                             net::FrameAssembler& assembler, uint16_t sequence,
                                             bool everyPiece) {
  net::FrameRepair repair(receive.repair);
  // everyPiece is true after a kept piece, when more may still come, and false once nothing more
  // is expected for the frame.
  if (!repair.WorthTrying(sequence, everyPiece)) return std::nullopt;
  const auto rebuilt = repair.Rebuild(sequence, assembler.Frame());
  if (!rebuilt) return std::nullopt;
  const net::Outcome outcome =
      assembler.CompleteRebuilt(rebuilt->frame, sequence, repair.Marker(sequence));
  // The counters below move only for a frame the assembler accepted; a rebuilt frame it drops
  // leaves them as they were.
  if (outcome == net::Outcome::kDropped) return std::nullopt;
  platform::CounterSet* counts = receive.counts.get();
  Add(counts, Count::kFramesRepaired);
  if (counts != nullptr) {
    counts->Add(static_cast<size_t>(Count::kDatagramsRebuilt), rebuilt->piecesRebuilt);
  }
  return outcome;
}

}  // namespace

void PrepareRepair(state::RepairState& repair) {
  const auto read = [](const char* key, int fallback) {
    return static_cast<int32_t>(
        GetPrivateProfileIntA(state::kIniSection, key, fallback, state::kIniFile));
  };
  // The receiver uses the overhead only as a switch: any value above 0 turns parity on.
  repair.useParity = state::RepairOverheadFrom(
                         read(state::kIniKeyRepairOverhead, state::kDefaultRepairOverhead)) > 0;
  repair.askForKeyFrames =
      read(state::kIniKeyKeyFrameRequests, state::kDefaultKeyFrameRequests) != 0;
  // Without its buffers parity goes off, but key-frame requests need none of them and keep their
  // own setting.
  if (repair.useParity && !net::AllocateRepair(repair)) repair.useParity = false;
  repair.videoSeen = false;
}

RepairStep TakeRepairDatagram(state::ReceiveState& receive, state::ProcessVideoState& state,
                              net::FrameAssembler& assembler, std::span<const uint8_t> datagram,
                              bool fromSource) {
  RepairStep step;
  state::RepairState& repair = receive.repair;
  // The step still says kNotOurs here, so with both settings off the datagram goes on to video
  // validation.
  if (!repair.useParity && !repair.askForKeyFrames) return step;
  const net::RepairDatagram d = net::ParseRepairDatagram(datagram);
  platform::CounterSet* counts = receive.counts.get();
  if (d.kind == net::RepairKind::kKeyFrameRequest && repair.askForKeyFrames) {
    // The sender of this process answers it; one without a sender never looks.
    state.nKeyFrameRequests.fetch_add(1);
    Add(counts, Count::kKeyFrameRequestsReceived);
    step.taken = RepairTaken::kRequest;
    return step;
  }
  if (d.kind != net::RepairKind::kParity || !repair.useParity) return step;
  // Tested only after requests are dealt with: a request is taken whatever its source, parity only
  // from the source of the frames.
  if (!fromSource) {
    Add(counts, Count::kAnotherSource);
    step.taken = RepairTaken::kDropped;
    return step;
  }

  net::FrameRepair frames(repair);
  switch (frames.TakeParity(d.parity, datagram)) {
    case net::ParityTaken::kStored:
      break;
    case net::ParityTaken::kDuplicate:
      Add(counts, Count::kParityDuplicate);
      step.taken = RepairTaken::kDropped;
      return step;
    case net::ParityTaken::kUnusable:
      Add(counts, Count::kParityUnusable);
      step.taken = RepairTaken::kDropped;
      return step;
  }
  Add(counts, Count::kParityReceived);
  step.taken = RepairTaken::kParity;
  // Only stored parity counts as an arrival; duplicate and unusable parity returned above. The
  // call below passes atTickEnd as false, so this fresh tick number does not hold it back.
  repair.lastArrivalTick = state.nTimerTicks;
  // The parity of the next frame comes first: the open frame has had all it will get. Parity
  // that comes after its own frame's pieces (reordered on the way) may complete it as well.
  if (const auto completed =
          CompleteOpenFrame(receive, state, assembler, false, d.parity.sequence)) {
    return *completed;
  }
  return step;
}

std::optional<RepairStep> CompleteOpenFrame(state::ReceiveState& receive,
                                            state::ProcessVideoState& state,
                                            net::FrameAssembler& assembler, bool atTickEnd,
                                            std::optional<uint16_t> justCame) {
  if (!receive.repair.useParity) return std::nullopt;
  // A piece that arrives while nTimerTicks is 8 stores 8, so the end of that tick leaves the frame
  // open. If the next tick brings nothing, 8 differs from 9 and repair is tried.
  if (atTickEnd && receive.repair.lastArrivalTick == state.nTimerTicks) return std::nullopt;
  net::FrameRepair repair(receive.repair);
  std::optional<net::Outcome> outcome;
  uint16_t s = receive.openSequence;
  // The sequence values belong to the process, so another control may have moved nAssemblingSeq
  // on; the open frame is completed only while both numbers agree.
  if (receive.frameOpen && state.nAssemblingSeq == s) {
    outcome = CompleteByRepair(receive, assembler, s, /*everyPiece=*/false);
  }
  // A frame of one datagram that was lost is its parity's copy.
  if (!outcome) {
    const auto alone = repair.FrameOfParityAlone(state.nAssemblingSeq);
    // At a tick's end justCame is empty and differs from every sequence, so no frame is held back.
    // After fresh parity, its own frame is skipped because its datagram may still follow.
    if (alone && alone != justCame) {
      s = *alone;
      if (const auto rebuilt = repair.Rebuild(s, {})) {
        const net::Outcome o = assembler.CompleteRebuilt(rebuilt->frame, s, repair.Marker(s));
        if (o != net::Outcome::kDropped) {
          // The rebuilt frame takes the place of the one in progress, which is counted as given
          // up.
          if (receive.frameOpen) Add(receive.counts.get(), Count::kFrameAbandoned);
          Add(receive.counts.get(), Count::kFramesRepaired);
          if (receive.counts) {
            receive.counts->Add(static_cast<size_t>(Count::kDatagramsRebuilt),
                                rebuilt->piecesRebuilt);
          }
          outcome = o;
        }
      }
    }
  }
  if (!outcome) return std::nullopt;
  RepairStep step;
  step.taken = RepairTaken::kParityCompleted;
  step.outcome = *outcome;
  step.marker = repair.Marker(s);
  receive.openSequence = s;
  return step;
}

bool IsLateForCompletedFrame(const state::ReceiveState& receive,
                             const state::ProcessVideoState& state,
                             const net::DatagramView& datagram) {
  // An nLastSeq of 0 means no completed frame to be late for, so a datagram numbered 0 is never
  // held to be late.
  return receive.repair.useParity && state.nLastSeq != 0 && datagram.sequence == state.nLastSeq;
}

net::Outcome RepairAfterInsert(state::ReceiveState& receive, state::ProcessVideoState& state,
                               net::FrameAssembler& assembler, const net::DatagramView& datagram,
                               uint32_t offset, net::Outcome outcome) {
  state::RepairState& repair = receive.repair;
  // Recorded even with parity off, because AskForKeyFrameIfWaiting uses it to tell a stalled frame
  // from one still arriving.
  repair.lastArrivalTick = state.nTimerTicks;
  if (!repair.useParity) return outcome;
  net::FrameRepair frames(repair);
  // Noted before the outcome is looked at, so that the repair attempts below already count this
  // piece.
  frames.NotePiece(datagram.sequence, offset, datagram.payload);
  if (outcome == net::Outcome::kKept) {
    return CompleteByRepair(receive, assembler, datagram.sequence, /*everyPiece=*/true)
        .value_or(outcome);
  }
  if (outcome == net::Outcome::kFrameDiscarded) frames.MarkDone(datagram.sequence);
  if (outcome != net::Outcome::kFrameComplete) return outcome;
  if (frames.Matches(datagram.sequence, assembler.Frame())) {
    frames.MarkDone(datagram.sequence);
    return outcome;
  }
  // Whole, but not the frame the parity describes: its pieces came out of order, or one of
  // them is not the sender's.
  if (const auto rebuilt = frames.Rebuild(datagram.sequence, assembler.Frame())) {
    if (assembler.Rewrite(rebuilt->frame)) {
      Add(receive.counts.get(), Count::kFramesRepaired);
      return outcome;
    }
  }
  Add(receive.counts.get(), Count::kFrameFailedCheck);
  // Puts the receiver back to waiting for a key frame, which AskForKeyFrameIfWaiting recognises by
  // this 0.
  state.nLastSeq = 0;
  return net::Outcome::kDropped;
}

void AskForKeyFrameIfWaiting(state::ReceiveState& receive, state::ProcessVideoState& state) {
  state::RepairState& repair = receive.repair;
  const bool videoSeen = repair.videoSeen;
  // A frame still open after a whole tick that brought it nothing (and that repair could
  // not complete) has lost a piece: asked for now, not when the next frame gives it up.
  const bool frameLost =
      repair.frameLost || (receive.frameOpen && repair.lastArrivalTick != state.nTimerTicks);
  // Both flags are cleared before any early return, so each call judges only what happened since
  // the one before.
  repair.videoSeen = false;
  repair.frameLost = false;
  if (!repair.askForKeyFrames) return;
  // Without a lost frame, a request needs both video seen and nLastSeq at 0: a silent stream or
  // one that decodes asks for nothing.
  if (!frameLost && (!videoSeen || state.nLastSeq != 0)) return;
  const DWORD now = GetTickCount();
  // The unsigned difference survives the wrap of the tick count: from 0xFFFFFFF0 to 0x10 it gives
  // 32 ms. The flag is needed because before the first request there is no time to measure from.
  if (state.bKeyFrameRequestSent && static_cast<DWORD>(now - state.dwLastKeyFrameRequestTick) <
                                        state::kKeyFrameRequestIntervalMs) {
    return;
  }
  const uint16_t number = ++state.usKeyFrameRequests;
  // A failed send returns before the time is stored, so a later tick may try again without waiting
  // out the interval; its number is used up all the same.
  if (!net::SendKeyFrameRequest(state, static_cast<uint16_t>(state.nAssemblingSeq), number)) {
    return;
  }
  state.bKeyFrameRequestSent = true;
  state.dwLastKeyFrameRequestTick = now;
  Add(receive.counts.get(), Count::kKeyFrameRequestsSent);
}

}  // namespace receiving
