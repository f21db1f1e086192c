// The sending side of a page: its options, the checks made before the control is had, the
// method calls that start and stop sending, and its counters and summary. `velmora send`
// is this on a page of its own; a page with a sender and a receiver uses it beside the
// receiving side.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "host/control_driver.h"
#include "host/options.h"
#include "host/summary.h"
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
  std::optional<long> language;
  // --device; else, once PrepareSender has run, the first entry with a driver behind it.
  std::optional<long> device;
  std::optional<std::string> camera;  // --camera; else CAPTURE_DRIVERS; else "camera;pattern"
};

// --remote (required when withRemote), --local, --bandwidth, --fps, --size, --name,
// --language, --device, --camera.
void AddSenderOptions(OptionParser& parser, SenderOptions& options, bool withRemote = true);

// Checks what the options name before the control is had: the local address can be bound,
// the capture driver list (--camera, else CAPTURE_DRIVERS, which it then sets; else
// "camera;pattern") names drivers that exist, and --device one of them. Without --device it
// picks the first entry that has a driver behind it (a camera that is there), so a machine
// without a camera gets the pattern. Empty when all is well, else the usage error.
std::string PrepareSender(SenderOptions& options);

// The settings, addresses, InitCapture and SendVideo, in the order the control wants them.
// False at the first refusal (told), with the capture closed again.
bool StartSending(ControlDriver& control, const SenderOptions& options);
// StopSend; CloseCapture once the preview has been kept (FinishSending).
void StopSending(ControlDriver& control);
void FinishSending(ControlDriver& control);

// What the process has captured and sent since load.
struct SendCounters {
  uint64_t frames = 0;
  uint64_t datagrams = 0;
  uint64_t bytes = 0;

  static SendCounters Now();
  SendCounters operator-(const SendCounters& earlier) const;
};

// "3s frames 30 datagrams 120 384.0 kbit/s": totals since start, the rate since last.
std::string SendProgress(double elapsed, const SendCounters& total, const SendCounters& sinceLast,
                         double secondsSinceLast);

// Pictures the sending control in hwnd has taken past its frame-rate limit since load:
// each is previewed in its window, then encoded and sent.
uint64_t FramesSent(HWND sender);

// frames_captured, frames_sent, datagrams_sent, bytes_sent, seconds, remote, local, size,
// name, camera (the driver list), driver (the name of the one used).
Json SenderSummary(const SendCounters& sent, uint64_t framesSent, double seconds,
                   const SenderOptions& options);

}  // namespace host
