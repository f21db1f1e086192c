// The receiving side of a page: its options, the checks made before the control is had, the
// method calls that start and stop receiving, and its counters, progress and summary.
// `velmora recv` is this on a page of its own; `velmora loopback` puts it beside a sender.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "host/control_driver.h"
#include "host/latency_meter.h"
#include "host/options.h"
#include "host/sockets.h"
#include "host/summary.h"
#include "host/values.h"

namespace host {

struct ReceiverOptions {
  std::optional<Endpoint> local;   // where the receive socket is bound
  std::optional<Endpoint> remote;  // where KeepAlivePackets go
  std::optional<Endpoint> group;   // a multicast group to receive too
  PictureSize size = PictureSizeOf("CIF");
  std::optional<long> language;
  long bandwidth = 384000;  // SetBandwidth's; it sets the role
};

// --group IP:PORT, checked to be a multicast group.
void AddGroupOption(OptionParser& parser, std::optional<Endpoint>* group);
// --local (required), --remote, --group, --size, --language.
void AddReceiverOptions(OptionParser& parser, ReceiverOptions& options);

// Checks what the options name before the control is had (the local address can be
// bound). Empty when all is well, else the usage error.
std::string PrepareReceiver(const ReceiverOptions& options);

// The role, the addresses, the group, the picture size and the language, then RecvVideo.
// With a socket handed over, the receiver reads that one instead of opening its own (the
// host keeps and closes it). With a remote address the process's KeepAlivePackets go there,
// from the port that video arrives on. False at the first refusal (told).
bool StartReceiving(ControlDriver& control, const ReceiverOptions& options,
                    const HostSocket* handOver);
void StopReceiving(ControlDriver& control);

// What the process has received since load.
struct ReceiveCounters {
  uint64_t datagrams = 0;
  uint64_t bytes = 0;

  static ReceiveCounters Now();
  ReceiveCounters operator-(const ReceiveCounters& earlier) const;
};

// "datagrams 120 frames 30 412.0 kbit/s latency p50 23 ms": totals since start, the rate
// since last, the median latency so far ("-" before the first barcode).
std::string ReceiveProgress(const ReceiveCounters& total, const ReceiveCounters& sinceLast,
                            double secondsSinceLast, const LatencyMeter& meter);

// datagrams_received, bytes_received, frames_drawn, frames_drawn_full_screen, seconds,
// latency_ms {count, p50, p95, max}, frames_without_barcode, local, remote, group, size.
Json ReceiverSummary(const ReceiveCounters& received, const LatencyMeter& meter, double seconds,
                     const ReceiverOptions& options);

}  // namespace host
