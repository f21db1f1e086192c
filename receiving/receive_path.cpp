#include "receiving/receive_path.h"

#include <span>

#include "codec/decoder.h"
#include "codec/limits.h"
#include "display/received_picture.h"
#include "net/datagram_parser.h"
#include "net/frame_assembler.h"
#include "net/wire_format.h"
#include "platform/observe/stream_frames.h"
#include "receiving/receive_counts.h"
#include "receiving/repair_path.h"

namespace receiving {

namespace {

// The counts and observers of a frame that completed, and what became of it.
Processed Finished(state::ReceiveState& receive, const net::FrameAssembler& assembler,
                   net::Outcome outcome, bool marker) {
  platform::CounterSet* counts = receive.counts.get();
  receive.frameOpen = false;
  if (outcome == net::Outcome::kFrameDiscarded) {
    Add(counts, Count::kFrameAfterLoss);
    return Processed::kFrameDiscarded;
  }
  Add(counts, Count::kFramesCompleted);
  platform::NotifyStreamFrameCompleted(receive.drawWindow, assembler.Frame(), marker);
  return Processed::kFrameComplete;
}

}  // namespace

Processed TakeDatagram(state::ReceiveState& receive, state::ProcessVideoState& state, size_t n) {
  platform::CounterSet* counts = receive.counts.get();
  const std::span<const uint8_t> read = receive.m_pDatagramBuf.span();
  if (!receive.HasBuffers() || n > read.size()) return Processed::kInvalid;
  net::FrameAssembler assembler(receive.m_pFrameBuf.span(), receive.m_nBytesAssembled,
                                state.nLastSeq, state.nAssemblingSeq,
                                codec::kDecoderReadAheadBytes);
  // Parity and key-frame requests carry the extension bit, which validation drops.
  const RepairStep repairStep = TakeRepairDatagram(receive, state, assembler, read.first(n));
  switch (repairStep.taken) {
    case RepairTaken::kNotOurs:
      break;
    case RepairTaken::kParity:
    case RepairTaken::kDropped:
      return Processed::kRepairData;
    case RepairTaken::kRequest:
      return Processed::kKeyFrameRequest;
    case RepairTaken::kParityCompleted:
      return Finished(receive, assembler, repairStep.outcome, repairStep.marker);
  }
  const net::Validation validation = net::ValidateDatagram(read.first(n));
  if (!validation.accepted()) {
    Add(counts, CountOf(validation.reason));
    return Processed::kInvalid;
  }
  const net::DatagramView& datagram = validation.view;
  receive.repair.videoSeen = true;
  if (IsLateForCompletedFrame(receive, state, datagram)) {
    Add(counts, Count::kLateForCompletedFrame);
    return Processed::kNotAssembled;
  }

  // Where the payload goes: a datagram of another frame begins one.
  const uint32_t offset = datagram.sequence == state.nAssemblingSeq
                              ? static_cast<uint32_t>(receive.m_nBytesAssembled)
                              : 0;
  net::Outcome outcome = assembler.Insert(datagram);
  if (outcome == net::Outcome::kDropped) {
    Add(counts, CountOf(assembler.Dropped()));
    // At the ceiling the frame's bytes are gone.
    if (assembler.Dropped() == net::AssemblyDrop::kCeilingReached) receive.frameOpen = false;
    return Processed::kNotAssembled;
  }
  // The datagram was appended: one of another frame gave up what this control had of the
  // last one.
  if (receive.frameOpen && datagram.sequence != receive.openSequence) {
    Add(counts, Count::kFrameAbandoned);
  }
  receive.frameOpen = outcome == net::Outcome::kKept;
  receive.openSequence = datagram.sequence;
  outcome = RepairAfterInsert(receive, state, assembler, datagram, offset, outcome);
  switch (outcome) {
    case net::Outcome::kDropped:
      // Whole, but not the sender's frame: counted by repair, and not decoded.
      receive.frameOpen = false;
      return Processed::kFrameFailedCheck;
    case net::Outcome::kKept:
      return Processed::kIncomplete;
    case net::Outcome::kFrameDiscarded:
    case net::Outcome::kFrameComplete:
      return Finished(receive, assembler, outcome, datagram.marker);
  }
  return Processed::kNotAssembled;
}

Processed ShowFrame(state::ReceiveState& receive, state::ProcessVideoState& state) {
  platform::CounterSet* counts = receive.counts.get();
  const int32_t width = state.nVideoOutWidth;
  const int32_t height = state.nVideoOutHeight;
  const bool decoded =
      receive.HasBuffers() &&
      codec::DecodeFrame(receive.m_decCreate, receive.m_decFrame, receive.m_pFrameBuf.span(),
                         receive.m_nBytesAssembled, receive.m_pDecodedImage.span(), width, height);
  if (!decoded) {
    // Its position is lost: frames are dropped until the next key frame.
    state.nLastSeq = 0;
    Add(counts, Count::kFrameUndecodable);
    return Processed::kUndecodable;
  }
  switch (display::DrawReceivedPicture(receive, width, height)) {
    case display::PictureTarget::kNone:
      Add(counts, Count::kFrameNotShown);
      return Processed::kNotShown;
    case display::PictureTarget::kWindow:
      Add(counts, Count::kFramesShown);
      return Processed::kShownInWindow;
    case display::PictureTarget::kFullScreen:
      Add(counts, Count::kFramesShown);
      return Processed::kShownFullScreen;
  }
  return Processed::kNotShown;
}

Processed CompleteAndShowOpenFrame(state::ReceiveState& receive, state::ProcessVideoState& state) {
  if (!receive.HasBuffers()) return Processed::kIncomplete;
  net::FrameAssembler assembler(receive.m_pFrameBuf.span(), receive.m_nBytesAssembled,
                                state.nLastSeq, state.nAssemblingSeq,
                                codec::kDecoderReadAheadBytes);
  const auto step = CompleteOpenFrame(receive, state, assembler);
  if (!step) return Processed::kIncomplete;
  const Processed finished = Finished(receive, assembler, step->outcome, step->marker);
  return finished == Processed::kFrameComplete ? ShowFrame(receive, state) : finished;
}

Processed ProcessDatagram(state::ReceiveState& receive, state::ProcessVideoState& state, size_t n) {
  const Processed taken = TakeDatagram(receive, state, n);
  if (taken != Processed::kFrameComplete) return taken;
  return ShowFrame(receive, state);
}

const char* ProcessedName(Processed processed) {
  switch (processed) {
    case Processed::kInvalid:
      return "invalid";
    case Processed::kNotAssembled:
      return "not assembled";
    case Processed::kIncomplete:
      return "incomplete";
    case Processed::kFrameDiscarded:
      return "frame discarded";
    case Processed::kFrameComplete:
      return "frame complete";
    case Processed::kUndecodable:
      return "undecodable";
    case Processed::kNotShown:
      return "not shown";
    case Processed::kShownInWindow:
      return "shown in the window";
    case Processed::kShownFullScreen:
      return "shown full screen";
    case Processed::kRepairData:
      return "repair data";
    case Processed::kKeyFrameRequest:
      return "key-frame request";
    case Processed::kFrameFailedCheck:
      return "frame failed its check";
  }
  return "?";
}

}  // namespace receiving
