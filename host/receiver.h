// The receiving side of a page: its options, the checks made before the control is had, and
// its role on the page (host/page_role.h): the method calls that start and stop receiving,
// the picture size found from the stream, the glass-to-glass latency of what is drawn, and
// its counters, progress and summary. `velmora recv` is this on a page of its own;
// `velmora loopback` puts it beside a sender.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "host/latency_meter.h"
#include "host/options.h"
#include "host/page_role.h"
#include "host/receive_drops.h"
#include "host/result.h"
#include "host/sockets.h"
#include "host/stream_size.h"
#include "host/values.h"

namespace host {

struct ReceiverOptions {
  std::optional<Endpoint> local;   // where the receive socket is bound
  std::optional<Endpoint> remote;  // where KeepAlivePackets go
  std::optional<Endpoint> group;   // a multicast group to receive too
  // The picture size received; none: the size the stream's key frames announce.
  std::optional<PictureSize> size;
  std::optional<long> language;  // the locale's when not given
  long bandwidth = 384000;       // SetBandwidth's; it sets the role
  bool fullScreen = false;       // shown full screen first: its view is measured too
  std::string latencyLog;        // a line per picture drawn goes there; none when empty
};

// --group IP:PORT, checked to be a multicast group.
void AddGroupOption(OptionParser& parser, std::optional<Endpoint>* group);
// --local (required), --remote, --group, --size, --language.
void AddReceiverOptions(OptionParser& parser, ReceiverOptions& options);

// Checks what the options name before the control is had (the local address can be
// bound, the latency log can be written). A usage fault when they cannot.
Status PrepareReceiver(const ReceiverOptions& options);

// What the process has received since load.
struct ReceiveCounters {
  uint64_t datagrams = 0;
  uint64_t bytes = 0;

  static ReceiveCounters Now();
  ReceiveCounters operator-(const ReceiveCounters& earlier) const;
};

class ReceiverRole final : public PageRole {
 public:
  // With a socket handed over, the receiver reads that one instead of opening its own (the
  // host keeps and closes it).
  ReceiverRole(ReceiverOptions options, const HostSocket* handOver);
  ~ReceiverRole() override;

  const char* key() const override { return "receiver"; }
  const char* progressLabel() const override { return "received"; }
  PictureSize size() const override { return shown_; }
  bool startsFirst() const override { return true; }

  void Sited(const Page& page, const SitedControl& control) override;
  // The role, the addresses, the group, the picture size and the language, then RecvVideo.
  // With a remote address the process's KeepAlivePackets go there, from the port that
  // video arrives on. Told first when another socket of ours has the port already.
  Status Start(ControlDriver& control) override;
  // "datagrams 120 frames 30 412.0 kbit/s latency p50 23 ms": totals since start, the rate
  // since the last, the median latency so far ("-" before the first barcode).
  std::string Progress(double secondsSinceLast) override;
  // When a key frame announced a size other than the one shown: without --size, reception
  // is stopped, the video-out size set to it and reception started again (the decoder
  // takes one size); with --size, it is told once.
  bool NeedsAttention() const override;
  Status Attend(ControlDriver& control) override;
  void Finish(ControlDriver& control) override;

  // datagrams_received, bytes_received, frames_drawn, frames_drawn_full_screen, seconds,
  // latency_ms {count, p50, p95, max}, frames_without_barcode, local, remote, group, size,
  // stream_size, language, frames_completed, dropped {reason: count}.
  Json Summary(double seconds) const override;
  Failures Verdict() const override;

  const LatencyMeter& meter() const { return meter_; }

 private:
  // Why datagrams came but no picture was shown.
  std::string NoPictureHint() const;

  ReceiverOptions options_;
  const HostSocket* handOver_;
  HWND window_ = nullptr;  // the control's
  PictureSize shown_;      // the video-out size set
  long language_ = 0;
  LatencyMeter meter_;
  std::unique_ptr<StreamSizeWatcher> watcher_;
  std::optional<FrameSize> handled_;  // the stream size last attended to
  std::FILE* log_ = nullptr;
  Failures failures_;  // of starting the log, restarting, finishing
  ReceiveCounters before_;
  ReceiveCounters last_;
  ReceiveCounters received_;  // at Finish
  ReceiveDrops drops_;        // at Finish
};

}  // namespace host
