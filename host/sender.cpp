#include "host/sender.h"

#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/sockets.h"
#include "platform/com/variant_makers.h"
#include "platform/vfw/camera_list.h"
#include "platform/vfw/capture.h"
#include "platform/vfw/capture_driver.h"
#include "platform/vfw/drawdib.h"
#include "platform/winsock/socket_counters.h"

namespace host {
namespace {

constexpr long kSenderRole = 1;
// A camera where there is one, else the pattern.
constexpr const char* kDefaultCamera = "camera;pattern";

using platform::variants::I2;
using platform::variants::I4;
using platform::variants::Utf8Str;

// A port as the interface passes it: its 16 bits in a 16-bit integer.
VARIANT Port(uint16_t port) {
  return I2(static_cast<SHORT>(port));
}

// Why a driver entry cannot be used; empty when it can.
std::string CheckDriver(const std::string& entry, bool selected) {
  constexpr std::string_view kFile = "file:";
  if (!platform::capture::IsCaptureDriverEntry(entry))
    return "unknown capture driver '" + entry +
           "' (camera, camera:N, camera:/dev/videoN, gst:PIPELINE, pattern, file:PATH or file:-)";
  if (!selected || entry.rfind(kFile, 0) != 0) return {};
  const std::string path = entry.substr(kFile.size());
  if (path == "-") {
    if (isatty(STDIN_FILENO) == 1)
      return "file:- reads a YUV4MPEG2 stream from standard input, which is a terminal (pipe one "
             "in: ffmpeg ... -f yuv4mpegpipe - | velmora ...)";
    return {};
  }
  if (access(path.c_str(), R_OK) != 0) return "cannot read '" + path + "': " + std::strerror(errno);
  return {};
}

// The first entry with a driver behind it: a camera entry counts once the device monitor
// lists its camera; the others are there by their form. The last entry when none is.
size_t FirstPresentDriver(const std::vector<std::string>& list) {
  for (size_t i = 0; i < list.size(); ++i) {
    if (!platform::capture::ParseCameraEntry(list[i]) ||
        platform::capture::DescribeCaptureDriver(list[i]))
      return i;
  }
  return list.empty() ? 0 : list.size() - 1;
}

}  // namespace

void AddSenderOptions(OptionParser& parser, SenderOptions& o, bool withRemote) {
  if (withRemote) {
    parser.Required(
        "remote", "IP:PORT", "where the video goes; a host name is resolved",
        Store(&o.remote, [](const char* t) { return ParseEndpoint(t, PortRule::kNonZero); }));
  }
  parser
      .Value("local", "IP:PORT", "where the send socket is bound; port 0 lets the system choose",
             "0.0.0.0:0",
             Store(&o.local, [](const char* t) { return ParseEndpoint(t, PortRule::kAnyPort); }))
      .Value("bandwidth", "BITS",
             "bits per second (k and M allowed); also sets the frame rate: 5 at 128k or less, 10 "
             "to 384k, 15 to 1M, 30 above",
             "384000", Store(&o.bandwidth, ParseBitRate))
      .Value("fps", "N", "frames per second sent, 1 to 30; the capture gives 10 (25 with UseRGB16)",
             "the bandwidth's", Store(&o.fps, [](const char* t) { return ParseInteger(t, 1, 30); }))
      .Value("size", "SIZE", "picture size: QCIF, CIF, 4CIF or 16CIF", "CIF",
             Store(&o.size, ParsePictureSize))
      .Value("name", "TEXT", "the user's name, burnt into the picture and sent with each frame",
             "none", Store(&o.name, ParseControlText))
      .Value("language", "1|2",
             "the control's language: 1 Chinese, 2 English (its boxes and the face of the name)",
             "1", Store(&o.language, [](const char* t) { return ParseInteger(t, 1, 2); }))
      .Value("device", "N", "index of the capture driver in the list", "the first that is there",
             Store(&o.device, [](const char* t) { return ParseInteger(t, 0, 32767); }))
      .Value("camera", "DRIVERS",
             "capture driver list, ';' between entries: camera (the first camera GStreamer "
             "lists; velmora cameras shows them), camera:N (the one at index N, from 0), "
             "camera:/dev/video2 (the one at that device), gst:PIPELINE (a GStreamer pipeline "
             "whose end gives the video: gst:'v4l2src device=/dev/video0', "
             "gst:'rtspsrc location=rtsp://192.0.2.7/stream ! decodebin', "
             "gst:'filesrc location=clip.mp4 ! decodebin', gst:'videotestsrc is-live=true'), "
             "pattern (moving test picture with a time code), file:PATH (a YUV4MPEG2 file, "
             "looped; a pipe plays live), file:- (YUV4MPEG2 on standard input: ffmpeg -i clip.mp4 "
             "-f yuv4mpegpipe -). Pictures of another size are cut to the size's shape (the "
             "middle kept) and scaled",
             "$CAPTURE_DRIVERS, else camera;pattern", [&o](const char* t) {
               o.camera = t;
               return std::string();
             });
}

std::string PrepareSender(SenderOptions& o) {
  if (const std::string why = CheckBindable(o.local); !why.empty())
    return "--local: cannot bind " + o.local.Text() + ": " + why;

  const char* env = std::getenv("CAPTURE_DRIVERS");
  const char* source = o.camera ? "--camera" : "CAPTURE_DRIVERS";
  if (o.camera || env == nullptr)
    setenv("CAPTURE_DRIVERS", o.camera ? o.camera->c_str() : kDefaultCamera, 1);
  const auto list = platform::capture::CaptureDriverList();
  const std::string text = std::getenv("CAPTURE_DRIVERS");
  if (list.empty()) return std::string(source) + ": no capture driver in '" + text + "'";
  for (size_t i = 0; i < list.size(); ++i) {
    const std::string why = CheckDriver(list[i], o.device && i == static_cast<size_t>(*o.device));
    if (!why.empty()) return std::string(source) + ": " + why;
  }
  if (!o.device) {
    o.device = static_cast<long>(FirstPresentDriver(list));
    if (const std::string why = CheckDriver(list[static_cast<size_t>(*o.device)], true);
        !why.empty())
      return std::string(source) + ": " + why;
  }
  if (static_cast<size_t>(*o.device) >= list.size()) {
    return "--device " + std::to_string(*o.device) + ": the driver list '" + text + "' has " +
           std::to_string(list.size()) +
           (list.size() == 1 ? " entry (0)"
                             : " entries (0 to " + std::to_string(list.size() - 1) + ")");
  }
  return {};
}

bool StartSending(ControlDriver& c, const SenderOptions& o) {
  // SetBandwidth first: it sets the role and overwrites the frame rate.
  c.Call("SetBandwidth", {I4(o.bandwidth), I4(kSenderRole)});
  if (!c.Expect("SetLocalIPAddress", {Utf8Str(o.local.ip), Port(o.local.port)})) return false;
  c.Call("SetRemoteIPAddress", {Utf8Str(o.remote->ip), Port(o.remote->port), I4(0)});
  if (o.fps && !c.Expect("SetSendFrameRate", {I2(static_cast<SHORT>(*o.fps))})) return false;
  c.Call("SetVideoInFormat", {Utf8Str(o.size.name)});
  if (!o.name.empty() && !c.Expect("SetUserName", {Utf8Str(o.name)})) return false;
  if (o.language && !c.SetLanguage(static_cast<int>(*o.language))) return false;
  const long device = o.device.value_or(0);
  if (!c.Expect("InitCapture", {I2(static_cast<SHORT>(device))}, BoxLanguage::kEnglish)) {
    const auto list = platform::capture::CaptureDriverList();
    const size_t index = static_cast<size_t>(device);
    if (index < list.size() && list[index].rfind("file:", 0) == 0) {
      c.console().Say(
          "%s takes a YUV4MPEG2 stream, 4:2:0, 4:2:2 or 4:4:4, e.g. ffmpeg -i clip.mp4 -f "
          "yuv4mpegpipe -",
          list[index].c_str());
    } else if (index < list.size() && platform::capture::ParseCameraEntry(list[index])) {
      c.console().Say("%s: no such camera here; velmora cameras lists the ones GStreamer sees",
                      list[index].c_str());
    }
    return false;
  }
  if (!c.Expect("SendVideo")) {
    c.Call("CloseCapture");
    return false;
  }
  return true;
}

void StopSending(ControlDriver& c) {
  c.Expect("StopSend");
}

void FinishSending(ControlDriver& c) {
  c.Expect("CloseCapture");
}

SendCounters SendCounters::Now() {
  const platform::SocketCounters c = platform::GetTotalSocketCounters();
  return {platform::CaptureFramesDelivered(), c.datagramsSent, c.bytesSent};
}

SendCounters SendCounters::operator-(const SendCounters& e) const {
  return {frames - e.frames, datagrams - e.datagrams, bytes - e.bytes};
}

std::string SendProgress(double elapsed, const SendCounters& total, const SendCounters& sinceLast,
                         double secondsSinceLast) {
  char line[160];
  std::snprintf(line, sizeof line, "%.0fs frames %llu datagrams %llu %.1f kbit/s", elapsed,
                static_cast<unsigned long long>(total.frames),
                static_cast<unsigned long long>(total.datagrams),
                Kbps(sinceLast.bytes, secondsSinceLast));
  return line;
}

uint64_t FramesSent(HWND sender) {
  return platform::FramesDrawn(sender);
}

Json SenderSummary(const SendCounters& sent, uint64_t framesSent, double seconds,
                   const SenderOptions& o) {
  Json j;
  j["frames_captured"] = sent.frames;
  j["frames_sent"] = framesSent;
  j["datagrams_sent"] = sent.datagrams;
  j["bytes_sent"] = sent.bytes;
  j["seconds"] = std::round(seconds * 1000.0) / 1000.0;
  j["remote"] = o.remote ? o.remote->Text() : "";
  j["local"] = o.local.Text();
  j["size"] = o.size.name;
  j["name"] = o.name;
  const char* camera = std::getenv("CAPTURE_DRIVERS");
  j["camera"] = camera != nullptr ? camera : "";
  // Which of the list's drivers it was, by the name the driver gives.
  char driver[256] = {};
  j["driver"] = capGetDriverDescriptionA(static_cast<UINT>(o.device.value_or(0)), driver,
                                         sizeof driver, nullptr, 0)
                    ? driver
                    : "";
  return j;
}

}  // namespace host
