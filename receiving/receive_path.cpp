/*
 * Carries a received datagram through validation, the source check and frame assembly, then
 * decodes and draws the frame once it is whole. TakeDatagram does the first part and ShowFrame the
 * second; they meet in the shared state, namely the frame buffer with its byte count, the sequence
 * values and the completing source. ShowFrame must therefore run after kFrameComplete and before
 * another datagram is taken. A source is latched only once a frame of it is through, and
 * FromTheSource then holds back all others until it falls silent.
 */
#include "receiving/receive_path.h"

#include <algorithm>
#include <span>

#include "codec/decoder.h"
#include "codec/limits.h"
#include "display/received_picture.h"
#include "net/datagram_parser.h"
#include "net/frame_assembler.h"
#include "net/wire_format.h"
#include "platform/observe/stream_frames.h"
#include "platform/win/window.h"
#include "receiving/receive_counts.h"

namespace receiving {

namespace {

// Whether a valid datagram from `from` may go on to assembly; keeps the latched source's
// last-heard time.
bool FromTheSource(state::ReceiveState& receive, const state::StreamSource& from) {
  // Until a source is latched, datagrams of any sender pass.
  if (!receive.sourceLatched) return true;
  const DWORD now = GetTickCount();
  if (from == receive.source) {
    // Any valid datagram of the source renews the time, not just one that completes a frame.
    receive.sourceHeardTick = now;
    return true;
  }
  // The unsigned difference stays right when the tick count wraps: heard at 0xFFFFFF00 and now
  // 0x00000100 gives 512 ms, still under the 1000 ms limit.
  if (now - receive.sourceHeardTick < kSourceSilenceMs) return false;
  // The source fell silent: whoever sends now may become the next one.
  receive.sourceLatched = false;
  // The newcomer is not latched here. It must complete a frame first, and until then the former
  // source passes too and may win the latch back.
  return true;
}

}  // namespace

Processed TakeDatagram(state::ReceiveState& receive, state::ProcessVideoState& state, size_t n,
                       const state::StreamSource& from) {
  platform::CounterSet* counts = receive.counts.get();
  const std::span<const uint8_t> read = receive.m_pDatagramBuf.span();
  // A missing buffer or an n beyond the buffer returns without a count; first(n) below requires n
  // to be within the span.
  if (!receive.m_pDatagramBuf || !receive.m_pFrameBuf || n > read.size()) return Processed::kInvalid;
  const net::Validation validation = net::ValidateDatagram(read.first(n));
  if (!validation.accepted()) {
    Add(counts, CountOf(validation.reason));
    return Processed::kInvalid;
  }
  const net::DatagramView& datagram = validation.view;
  // Checked after validation, so malformed datagrams cannot keep a silent source latched.
  if (!FromTheSource(receive, from)) {
    Add(counts, Count::kAnotherSource);
    return Processed::kOtherSource;
  }

  // Built anew for each datagram: the progress of a frame lives in the receive and process state
  // passed in, not in this object.
  net::FrameAssembler assembler(receive.m_pFrameBuf.span(), receive.m_nBytesAssembled,
                                state.nLastSeq, state.nAssemblingSeq,
                                codec::kDecoderReadAheadBytes);
  const net::Outcome outcome = assembler.Insert(datagram);
  if (outcome == net::Outcome::kDropped) {
    Add(counts, CountOf(assembler.Dropped()));
    // At the ceiling the frame's bytes are gone.
    if (assembler.Dropped() == net::AssemblyDrop::kCeilingReached) receive.frameOpen = false;
    // After any other drop reason a frame already begun stays marked open.
    return Processed::kNotAssembled;
  }
  // The datagram was appended: one of another frame gave up what this control had of the
  // last one.
  if (receive.frameOpen && datagram.sequence != receive.openSequence) {
    // Counts once per frame given up, however many of its datagrams were missing: with frame 7
    // open, the first datagram appended for frame 8 adds one.
    Add(counts, Count::kFrameAbandoned);
  }
  // A repeat landing behind a frame that already ended opens nothing: that frame was whole.
  const bool ended = datagram.sequence == receive.openSequence && receive.frameEnded;
  // These three lines rely on the old openSequence, so it is overwritten last. Say frame 7 has
  // ended and a repeat of 7 is kept: ended is true, frameOpen stays false and frameEnded stays
  // true, so the start of frame 8 does not count 7 as abandoned.
  receive.frameOpen = outcome == net::Outcome::kKept && !ended;
  receive.frameEnded = outcome != net::Outcome::kKept || ended;
  receive.openSequence = datagram.sequence;
  switch (outcome) {
    case net::Outcome::kDropped:
    case net::Outcome::kKept:
      return Processed::kIncomplete;
    case net::Outcome::kFrameDiscarded:
      Add(counts, Count::kFrameAfterLoss);
      return Processed::kFrameDiscarded;
    case net::Outcome::kFrameComplete:
      Add(counts, Count::kFramesCompleted);
      // Kept for ShowFrame, which is not told who sent the frame or whether it is a key frame.
      receive.completingSource = from;
      receive.completingKey = datagram.marker;
      // Sent before decoding, so these observers also see frames that the decoder may refuse. The
      // cast and the minimum keep the span inside the buffer: a byte count of -1 would become
      // 4294967295 and be cut to the buffer's size.
      platform::NotifyStreamFrameAssembled(
          receive.drawWindow,
          receive.m_pFrameBuf.span().first(std::min<size_t>(
              static_cast<uint32_t>(receive.m_nBytesAssembled), receive.m_pFrameBuf.size())),
          datagram.marker);
      return Processed::kFrameComplete;
  }
  return Processed::kNotAssembled;
}

Processed ShowFrame(state::ReceiveState& receive, state::ProcessVideoState& state) {
  platform::CounterSet* counts = receive.counts.get();
  // The size is read once, so the decoder and the drawing work with the same width and height.
  const int32_t width = state.nVideoOutWidth;
  const int32_t height = state.nVideoOutHeight;
  const codec::DecodeResult decoded =
      receive.HasBuffers()
          ? codec::DecodeFrame(receive.m_decCreate, receive.m_decFrame, receive.m_pFrameBuf.span(),
                               receive.m_nBytesAssembled, receive.m_pDecodedImage.span(), width,
                               height)
          : codec::DecodeResult{};
  if (!decoded) {
    // Its position is lost: frames are dropped until the next key frame.
    state.nLastSeq = 0;
    if (decoded.outcome == codec::DecodeOutcome::kOtherSize) {
      Add(counts, Count::kFrameOtherSize);
      return Processed::kOtherSize;
    }
    Add(counts, Count::kFrameUndecodable);
    return Processed::kUndecodable;
  }
  // Comes only after a successful decode, so a sender whose frames do not decode cannot become the
  // latched source.
  LatchCompletingSource(receive);
  const std::span<const uint8_t> frame = receive.m_pFrameBuf.span().first(std::min<size_t>(
      static_cast<uint32_t>(receive.m_nBytesAssembled), receive.m_pFrameBuf.size()));
  // Told before drawing, so a frame that ends as kNotShown has still been reported.
  platform::NotifyStreamFrameCompleted(receive.drawWindow, frame, receive.completingKey);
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

// Relies on completingSource, which TakeDatagram sets when it returns kFrameComplete. A source
// already latched is kept and only its time is renewed.
void LatchCompletingSource(state::ReceiveState& receive) {
  if (!receive.sourceLatched) {
    receive.sourceLatched = true;
    receive.source = receive.completingSource;
  }
  // Needed for a fresh latch as well: with an old time left in place, the next datagram from
  // another sender could end the latch at once.
  receive.sourceHeardTick = GetTickCount();
}

Processed ProcessDatagram(state::ReceiveState& receive, state::ProcessVideoState& state, size_t n,
                          const state::StreamSource& from) {
  const Processed taken = TakeDatagram(receive, state, n, from);
  // Callers of this function never see kFrameComplete, because ShowFrame replaces it with what
  // became of the frame.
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
    case Processed::kOtherSize:
      return "of another size";
    case Processed::kNotShown:
      return "not shown";
    case Processed::kShownInWindow:
      return "shown in the window";
    case Processed::kShownFullScreen:
      return "shown full screen";
    case Processed::kOtherSource:
      return "another source";
  }
  return "?";
}

}  // namespace receiving
