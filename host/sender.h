// The sending side of a page: its options, the checks made before the control is had, and
// its role on the page (host/page_role.h): the method calls that start and stop sending,
// its counters, progress and summary. `velmora send` is this on a page of its own;
// `velmora loopback` puts it beside a receiver.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "host/options.h"
#include "host/page_role.h"
#include "host/result.h"
#include "host/values.h"
#include "platform/win/types.h"

namespace host {

struct SenderOptions {
  std::optional<Endpoint> remote;
  Endpoint local{"0.0.0.0", 0};
  long bandwidth = 384000;
  std::optional<long> fps;
  PictureSize size = PictureSizeOf("CIF");
  std::string name;
  std::optional<long> language;  // the locale's when not given
  // --device; else, once PrepareSender has run, the first entry with a driver behind it.
  std::optional<long> device;
  std::optional<std::string> camera;  // --camera; else CAPTURE_DRIVERS; else "camera;pattern"
  bool rgb16 = false;                 // 16-bit capture for this run
};

// --remote (required when withRemote), --local, --bandwidth, --fps, --rgb16, --size, --name,
// --language, --device, --camera.
void AddSenderOptions(OptionParser& parser, SenderOptions& options, bool withRemote = true);

// Checks what the options name before the control is had: the local address can be bound,
// the capture driver list (--camera, else CAPTURE_DRIVERS, which it then sets; else
// "camera;pattern") names drivers that exist, and --device one of them. Without --device it
// picks the first entry that has a driver behind it (a camera that is there), so a machine
// without a camera gets the pattern. A usage fault when one does not.
Status PrepareSender(SenderOptions& options);

// What the process has captured and sent since load.
struct SendCounters {
  uint64_t frames = 0;
  uint64_t datagrams = 0;
  uint64_t bytes = 0;

  static SendCounters Now();
  SendCounters operator-(const SendCounters& earlier) const;
};

class SenderRole final : public PageRole {
 public:
  explicit SenderRole(SenderOptions options) : options_(std::move(options)) {}

  const char* key() const override { return "sender"; }
  const char* progressLabel() const override { return "sent"; }
  PictureSize size() const override { return options_.size; }

  void Sited(const Page& page, const SitedControl& control) override;
  // The settings, addresses, InitCapture and SendVideo, in the order the control wants
  // them; the capture is closed again when a step is refused.
  Status Start(ControlDriver& control) override;
  // "frames 30 datagrams 120 384.0 kbit/s": totals since start, the rate since the last.
  std::string Progress(double secondsSinceLast) override;
  void Pause(ControlDriver& control) override;   // StopSend: the last preview stays
  void Finish(ControlDriver& control) override;  // CloseCapture

  // frames_captured, frames_sent, datagrams_sent, bytes_sent, seconds, remote, local, size,
  // name, camera (the driver list), driver (the name of the one used), language.
  Json Summary(double seconds) const override;
  Failures Verdict() const override;

 private:
  // Pictures the control has taken past its frame-rate limit since load: each is
  // previewed in its window, then encoded and sent.
  uint64_t FramesSent() const;

  SenderOptions options_;
  long language_ = 0;
  HWND window_ = nullptr;
  SendCounters before_;
  SendCounters last_;
  SendCounters sent_;  // at Finish
  uint64_t framesBefore_ = 0;
  uint64_t framesSent_ = 0;  // at Finish
};

}  // namespace host
