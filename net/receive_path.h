// Processing one datagram that a receiving control has read into m_pDatagramBuf: validate
// it, append its payload to the frame being reassembled, and when that frame is complete,
// decode it into m_pDecodedImage and draw it, into the full-screen view while that is shown,
// else into the control's window. The datagram is validated where it was read and copied
// once, into m_pFrameBuf, only after it has passed; nothing is allocated.
//
// The buffers are those the control allocates with itself: datagram and reassembly buffer of
// kBufferSize bytes, the decoded picture of the largest picture a size name selects.
//
// Window thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "state/process_state.h"
#include "state/receive_state.h"
#include "state/stream_settings.h"

namespace net {

inline constexpr size_t kDecodedImageBytes = state::kLargestPictureBytes;

enum class Processed : uint8_t {
  kInvalid,          // failed validation: dropped, no state changed
  kNotAssembled,     // the assembler dropped it (ceiling, not synchronised, does not fit)
  kIncomplete,       // appended; the frame is not complete yet
  kFrameDiscarded,   // the frame completed after a lost one and is no key frame
  kFrameComplete,    // (TakeDatagram only) m_pFrameBuf holds one encoded frame
  kUndecodable,      // the complete frame did not decode: nLastSeq is 0 again, nothing drawn
  kOtherSize,        // as kUndecodable, for a stream of another picture size than the video-out
  kNotShown,         // decoded, but there is nowhere to draw (no window context)
  kShownInWindow,    // decoded and drawn into m_rcDraw of the control's window
  kShownFullScreen,  // decoded and drawn into the full-screen view
};

const char* ProcessedName(Processed processed);

// Validates the n bytes at the start of m_pDatagramBuf and assembles an accepted datagram
// with the process's sequence values. Returns kInvalid, kNotAssembled, kIncomplete,
// kFrameDiscarded or kFrameComplete.
[[nodiscard]] Processed TakeDatagram(state::ReceiveState& receive, state::ProcessVideoState& state,
                                     size_t n);

// Decodes the frame in m_pFrameBuf at the video-out size of this moment and draws it. Returns
// kUndecodable or kOtherSize (and sets nLastSeq to 0) or where the picture went.
[[nodiscard]] Processed ShowFrame(state::ReceiveState& receive, state::ProcessVideoState& state);

// TakeDatagram, then ShowFrame for a complete frame.
Processed ProcessDatagram(state::ReceiveState& receive, state::ProcessVideoState& state, size_t n);

}  // namespace net
