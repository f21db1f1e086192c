// The sender's half of the frame pipeline: one captured frame becomes the datagrams of
// one encoded frame. The header and name block are written into the packet buffer, the
// encoder writes the frame directly behind them, and the datagrams go out as gather sends
// of header + name block + slice (net/frame_datagrams.h).
#pragma once

#include <cstdint>
#include <span>

#include "platform/win/types.h"
#include "state/process_state.h"

namespace sending {

// SendFrame: encodes the frame and sends it to the process's send destination, with the
// frame values of the process. Runs on the capture thread while sending, with the session's
// gate held. FALSE when the frame was not encoded (the frame values then stay); TRUE
// otherwise, also when a send failed.
BOOL SendFrame(state::ProcessVideoState& state, std::span<const uint8_t> frame);

}  // namespace sending
