#include "net/receive_path.h"

#include <span>

#include "codec/decoder.h"
#include "display/received_picture.h"
#include "net/datagram_parser.h"
#include "net/frame_assembler.h"
#include "net/wire_format.h"
#include "platform/observe/stream_frames.h"

namespace net {

Processed TakeDatagram(state::ReceiveState& receive, state::ProcessVideoState& state, size_t n) {
  // Checked before the span is formed, since a larger n would reach past the end of
  // m_pDatagramBuf.
  if (!receive.HasBuffers() || n > kBufferSize) return Processed::kInvalid;
  const std::optional<DatagramView> datagram =
      ParseDatagram(std::span<const uint8_t>(receive.m_pDatagramBuf.get(), n));
  if (!datagram) return Processed::kInvalid;

  // The assembler lives for one call only; progress across datagrams is carried by the count in
  // receive and the two sequence values in state, so these must persist between calls.
  FrameAssembler assembler(std::span<uint8_t>(receive.m_pFrameBuf.get(), kBufferSize),
                           receive.m_nBytesAssembled, state.nLastSeq, state.nAssemblingSeq);
  switch (assembler.Insert(*datagram)) {
    case Outcome::kDropped:
      return Processed::kNotAssembled;
    case Outcome::kKept:
      return Processed::kIncomplete;
    case Outcome::kFrameDiscarded:
      return Processed::kFrameDiscarded;
    case Outcome::kFrameComplete:
      // Reported before decoding, so a frame that then proves undecodable has been reported too.
      platform::NotifyStreamFrameCompleted(assembler.Frame(), datagram->marker);
      return Processed::kFrameComplete;
  }
  return Processed::kNotAssembled;
}

Processed ShowFrame(state::ReceiveState& receive, state::ProcessVideoState& state) {
  const int32_t width = state.nVideoOutWidth;
  const int32_t height = state.nVideoOutHeight;
  const codec::DecodeResult decoded =
      receive.HasBuffers()
          ? codec::DecodeFrame(
                receive.m_decCreate, receive.m_decFrame,
                std::span<const uint8_t>(receive.m_pFrameBuf.get(), kBufferSize),
                receive.m_nBytesAssembled,
                std::span<uint8_t>(receive.m_pDecodedImage.get(), kDecodedImageBytes), width,
                height)
          : codec::DecodeResult{};
  if (!decoded) {
    // Its position is lost: frames are dropped until the next key frame.
    state.nLastSeq = 0;
    return decoded.outcome == codec::DecodeOutcome::kOtherSize ? Processed::kOtherSize
                                                               : Processed::kUndecodable;
  }
  switch (display::DrawReceivedPicture(receive, width, height)) {
    case display::PictureTarget::kNone:
      return Processed::kNotShown;
    case display::PictureTarget::kWindow:
      return Processed::kShownInWindow;
    case display::PictureTarget::kFullScreen:
      return Processed::kShownFullScreen;
  }
  return Processed::kNotShown;
}

Processed ProcessDatagram(state::ReceiveState& receive, state::ProcessVideoState& state, size_t n) {
  const Processed taken = TakeDatagram(receive, state, n);
  // Only a complete frame goes on to ShowFrame, whose result replaces kFrameComplete, so callers
  // of this function never see that value.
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
  }
  return "?";
}

}  // namespace net
