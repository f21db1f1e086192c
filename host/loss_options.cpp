/*
 * Carries two command-line settings to the control and its repair counters back. AddLossOptions
 * ties the options to a LossOptions that parsing fills, ApplyLossOptions turns those given into
 * overrides of the INI keys, and AddSendRepairCounts copies the sending window's counters into the
 * summary.
 */
#include "host/loss_options.h"

#include <string>

#include "control/ini_settings.h"
#include "platform/observe/window_counters.h"
#include "platform/win/ini.h"

namespace host {

// Store takes the addresses of o's fields, so o must live until parsing is done.
void AddLossOptions(OptionParser& parser, LossOptions& o) {
  parser
      .Value("repair", "PCT",
             "parity datagrams that let a receiver rebuild a lost datagram of a frame, in "
             "percent of the frame's datagrams, 0 to 100 (0: none, and a receiver ignores "
             "parity); in place of RepairOverhead in Tessovar.ini",
             "Tessovar.ini's, else 30",
             Store(&o.repair, [](const char* t) { return ParseInteger(t, 0, 100); }))
      .Value("key-frame-requests", "on|off",
             "a receiver that lost the stream asks the sender for a key frame, and a sender "
             "answers with one (at most every 500 ms); in place of KeyFrameRequests in "
             "Tessovar.ini",
             "Tessovar.ini's, else on", Store(&o.keyFrameRequests, [](const char* t) {
               const std::string text = t;
               if (text == "on" || text == "1") return Parsed<bool>::Ok(true);
               if (text == "off" || text == "0") return Parsed<bool>::Ok(false);
               return Parsed<bool>::Fail("'" + text + "' is neither on nor off");
             }));
}

void ApplyLossOptions(const LossOptions& o) {
  // Tests whether a value was given, not whether it is nonzero: --repair 0 overrides the file with
  // 0.
  if (o.repair) {
    platform::OverrideProfileInt(control::kIniFile, control::kIniSection,
                                 control::kIniKeyRepairOverhead, static_cast<int>(*o.repair));
  }
  if (o.keyFrameRequests) {
    platform::OverrideProfileInt(control::kIniFile, control::kIniSection,
                                 control::kIniKeyKeyFrameRequests, *o.keyFrameRequests ? 1 : 0);
  }
}

void AddSendRepairCounts(Json& summary, HWND sender) {
  // The zeros keep these four keys in the summary when the group lacks them; the loop below
  // overwrites them and adds whatever else the group holds.
  for (const char* name :
       {"parity_sent", "parity_bytes_sent", "key_frame_requests_received", "key_frames_forced"}) {
    summary[name] = 0;
  }
  for (const auto& [name, value] : platform::ReadCounters(sender, platform::kSendCounterGroup)) {
    summary[name] = value;
  }
}

}  // namespace host
