// The loss-repair settings of a command (--repair, --key-frame-requests), which stand in for
// the keys of Tessovar.ini while the command runs, and the figures of repair in its JSON
// summaries.
#pragma once

#include <optional>

#include "host/options.h"
#include "host/summary.h"
#include "platform/win/types.h"

namespace host {

struct LossOptions {
  std::optional<long> repair;            // parity overhead in percent; 0: none
  std::optional<bool> keyFrameRequests;  // receivers ask for key frames, senders answer
};

// --repair PCT, --key-frame-requests on|off.
void AddLossOptions(OptionParser& parser, LossOptions& options);

// Makes the control read the options in place of the INI file's keys; what is not given is
// read from the file as always. Before InitCapture and RecvVideo.
void ApplyLossOptions(const LossOptions& options);

// parity_sent, parity_bytes_sent, key_frame_requests_received, key_frames_forced of the
// sending control in hwnd (the process's, since load).
void AddSendRepairCounts(Json& summary, HWND sender);

}  // namespace host
