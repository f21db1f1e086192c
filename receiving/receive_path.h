// Processing one datagram that a receiving control has read into m_pDatagramBuf: validate
// it, append its payload to the frame being reassembled, and when that frame is complete,
// decode it into m_pDecodedImage and draw it, into the full-screen view while that is shown,
// else into the control's window. The datagram is validated where it was read and copied
// once, into m_pFrameBuf, only after it has passed; nothing is allocated. Every datagram and
// frame that goes no further is counted with its reason (receiving/receive_counts.h).
//
// The source latch: once a frame from a source (address and port) has been decoded, the
// control keeps to that source, as an RTP receiver latches to one, and datagrams of any
// other go no further than validation (counted as "another_source"), so a stranger who
// reaches the port can neither blank the picture nor have frames decoded, drawn or
// recorded. Another source is taken only once the latched one has been silent for
// kSourceSilenceMs. A sender that follows the datagram format sends from one socket, so it
// is never cut off; one that restarts on a new port is back after that silence.
//
// Window thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "state/process_state.h"
#include "state/receive_state.h"
#include "state/stream_settings.h"

namespace receiving {

inline constexpr size_t kDecodedImageBytes = state::kLargestPictureBytes;

// One second: five times the gap between the frames of the slowest tier (5 a second), so a
// live source is never taken for silent, and short enough that a sender restarted on
// another port is shown again within a second and its next key frame.
inline constexpr DWORD kSourceSilenceMs = 1000;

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
  kOtherSource,      // from another source than the latched one: dropped, no state changed
};

const char* ProcessedName(Processed processed);

// Validates the n bytes at the start of m_pDatagramBuf, which came from `from`, and
// assembles an accepted datagram of the latched source with the process's sequence values.
// Returns kInvalid, kOtherSource, kNotAssembled, kIncomplete, kFrameDiscarded or
// kFrameComplete.
[[nodiscard]] Processed TakeDatagram(state::ReceiveState& receive, state::ProcessVideoState& state,
                                     size_t n, const state::StreamSource& from = {});

// Decodes the frame in m_pFrameBuf at the video-out size of this moment, tells the
// stream-frame observers of it (so a recording holds only frames of the picture drawn) and
// draws it; its source becomes the latched one. Returns kUndecodable or kOtherSize (and sets
// nLastSeq to 0) or where the picture went.
[[nodiscard]] Processed ShowFrame(state::ReceiveState& receive, state::ProcessVideoState& state);

// Makes the source of the frame that just completed the latched one, if none is; ShowFrame
// does it once the frame decoded, a relay that does not decode once it forwarded the frame.
void LatchCompletingSource(state::ReceiveState& receive);

// TakeDatagram, then ShowFrame for a complete frame.
Processed ProcessDatagram(state::ReceiveState& receive, state::ProcessVideoState& state, size_t n,
                          const state::StreamSource& from = {});

}  // namespace receiving
