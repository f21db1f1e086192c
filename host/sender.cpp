/*
 * Turns the sending options into a running capture and counts what it sends. PrepareSender comes
 * first: it settles the driver list in the environment variable CAPTURE_DRIVERS and picks the
 * device index that Start hands to InitCapture. Start notes the counters as they stand and then
 * makes the control's calls in a fixed order. Progress and Finish subtract those first readings,
 * and Summary and Verdict use the totals that Finish stored. The variable is shared state: Start
 * and Summary read it again, so it must not change during a run.
 */
#include "host/sender.h"

#include "host/loss_options.h"

#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/capture_format.h"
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
  // Ports above 32767 turn negative but keep their bits: 50000 travels as -15536.
  return I2(static_cast<SHORT>(port));
}

// Why a driver entry cannot be used; empty when it can.
std::string CheckDriver(const std::string& entry, bool selected) {
  constexpr std::string_view kFile = "file:";
  if (!platform::capture::IsCaptureDriverEntry(entry))
    return "unknown capture driver '" + entry +
           "' (camera, camera:N, camera:/dev/videoN, gst:PIPELINE, pattern, file:PATH or file:-)";
  // The form is checked for every entry, the file itself only for the selected one, so a list may
  // name an unreadable file that this run does not use.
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
    // With "camera;pattern" and no camera, entry 0 is a camera entry without a description and is
    // passed over; entry 1 is no camera entry, so the result is 1.
    if (!platform::capture::ParseCameraEntry(list[i]) ||
        platform::capture::DescribeCaptureDriver(list[i]))
      return i;
  }
  return list.empty() ? 0 : list.size() - 1;
}

}  // namespace

// The parser's stores write through pointers and a reference into o, so o must stay where it is
// until parsing is done. With withRemote false nothing here fills o.remote, yet Start dereferences
// it, so the caller has to set it before then.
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
      .Value("fps", "N",
             "frames per second sent, 1 to 30; the capture gives 10 (25 with --rgb16 or "
             "UseRGB16=1 in Tessovar.ini)",
             "the bandwidth's", Store(&o.fps, [](const char* t) { return ParseInteger(t, 1, 30); }))
      .Flag("rgb16", &o.rgb16,
            "capture 16-bit RGB555 pictures, 25 a second, instead of 24-bit ones at 10 (as "
            "UseRGB16=1 in Tessovar.ini does, for this run only)")
      .Value("size", "SIZE", "picture size: QCIF, CIF, 4CIF or 16CIF", "CIF",
             Store(&o.size, ParsePictureSize))
      .Value("name", "TEXT", "the user's name, burnt into the picture and sent with each frame",
             "none", Store(&o.name, ParseControlText))
      .Value("language", "1|2",
             ("the control's language: 1 Chinese, 2 English (its boxes and the face of the name)" +
              std::string(kLanguageOfLocaleHelp))
                 .c_str(),
             "the locale's",
             Store(&o.language, [](const char* t) { return ParseInteger(t, 1, 2); }))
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
               // Taken unchecked: PrepareSender tests the entries, so a list from here and one
               // from CAPTURE_DRIVERS meet the same checks.
               o.camera = t;
               return std::string();
             });
}

Status PrepareSender(SenderOptions& o) {
  if (const std::string why = CheckBindable(o.local); !why.empty())
    return UsageFault("--local: cannot bind " + o.local.Text() + ": " + why);

  const char* env = std::getenv("CAPTURE_DRIVERS");
  // The name that fault messages put in front; the built-in default is reported under
  // CAPTURE_DRIVERS too.
  const char* source = o.camera ? "--camera" : "CAPTURE_DRIVERS";
  // --camera replaces an inherited value. Without it an inherited value stays, even an empty one:
  // the default is only for a variable that is not set at all.
  if (o.camera || env == nullptr)
    setenv("CAPTURE_DRIVERS", o.camera ? o.camera->c_str() : kDefaultCamera, 1);
  const auto list = platform::capture::CaptureDriverList();
  // Read afresh, since setenv may have replaced the text that env points at. The variable was
  // either inherited or has just been set.
  const std::string text = std::getenv("CAPTURE_DRIVERS");
  if (list.empty())
    return UsageFault(std::string(source) + ": no capture driver in '" + text + "'");
  for (size_t i = 0; i < list.size(); ++i) {
    // Without --device no entry counts as selected in this loop, so it checks the forms alone.
    const std::string why = CheckDriver(list[i], o.device && i == static_cast<size_t>(*o.device));
    if (!why.empty()) return UsageFault(std::string(source) + ": " + why);
  }
  if (!o.device) {
    o.device = static_cast<long>(FirstPresentDriver(list));
    // The picked entry goes through the check a second time, now as the selected one, which adds
    // the tests of a file: entry's path or standard input.
    if (const std::string why = CheckDriver(list[static_cast<size_t>(*o.device)], true);
        !why.empty())
      return UsageFault(std::string(source) + ": " + why);
  }
  // A --device past the end matched no entry in the loop above and is refused here, before Start
  // uses it. The message counts from 0: a list of three reads "3 entries (0 to 2)".
  if (static_cast<size_t>(*o.device) >= list.size()) {
    return UsageFault("--device " + std::to_string(*o.device) + ": the driver list '" + text +
                      "' has " + std::to_string(list.size()) +
                      (list.size() == 1
                           ? " entry (0)"
                           : " entries (0 to " + std::to_string(list.size() - 1) + ")"));
  }
  return {};
}

// The readings run on for the whole process, so a single one says nothing about a run; only the
// difference of two does.
SendCounters SendCounters::Now() {
  const platform::SocketCounters c = platform::GetTotalSocketCounters();
  return {platform::CaptureFramesDelivered(), c.datagramsSent, c.bytesSent};
}

// The fields are unsigned, so e must be the earlier reading: the other way round the differences
// wrap to huge numbers.
SendCounters SendCounters::operator-(const SendCounters& e) const {
  return {frames - e.frames, datagrams - e.datagrams, bytes - e.bytes};
}

// Must come before Start, which reads the window's frame count at once; Finish and Summary use the
// same handle.
void SenderRole::Sited(const Page&, const SitedControl& control) {
  window_ = control.hwnd();
}

uint64_t SenderRole::FramesSent() const {
  return platform::FramesDrawn(window_);
}

Status SenderRole::Start(ControlDriver& c) {
  const SenderOptions& o = options_;
  language_ = o.language.value_or(LanguageOfLocale());
  // The capture gives what its format gives, whatever is asked: a rate above it is told.
  if (o.rgb16) CaptureRgb16ForThisRun();
  // Asked after --rgb16 has been applied, so that the rate compared below is the one of the format
  // this run captures in.
  const bool sixteen = CaptureIsRgb16();
  const long captureFps = sixteen ? kCaptureFps16 : kCaptureFps24;
  // This only tells the user: the number asked for still goes to SetSendFrameRate unchanged.
  if (o.fps && *o.fps > captureFps) {
    c.console().Say("--fps %ld: the %s capture gives %ld frames a second, so %ld are sent%s",
                    *o.fps, sixteen ? "16-bit" : "24-bit", captureFps, captureFps,
                    sixteen ? "" : "; --rgb16 captures 16-bit pictures at 25 a second");
  }

  // Read before the first call to the control, so that whatever starting sends is counted in the
  // totals and in the first progress line.
  before_ = last_ = SendCounters::Now();
  framesBefore_ = FramesSent();
  // SetBandwidth first: it sets the role and overwrites the frame rate.
  Status s = c.Call("SetBandwidth", {I4(o.bandwidth), I4(kSenderRole)});
  // From here each call is made only while s is good, so the first refusal is the one returned,
  // and the later settings are not tried. All of this comes before InitCapture, so that return has
  // no capture to close.
  if (s) s = c.Expect("SetLocalIPAddress", {Utf8Str(o.local.ip), Port(o.local.port)});
  if (s) s = c.Call("SetRemoteIPAddress", {Utf8Str(o.remote->ip), Port(o.remote->port), I4(0)});
  if (s && o.fps) s = c.Expect("SetSendFrameRate", {I2(static_cast<SHORT>(*o.fps))});
  if (s) s = c.Call("SetVideoInFormat", {Utf8Str(o.size.name)});
  if (s && !o.name.empty()) s = c.Expect("SetUserName", {Utf8Str(o.name)});
  if (s) s = c.SetLanguage(static_cast<int>(language_));
  if (!s) return s;
  const long device = o.device.value_or(0);
  s = c.Expect("InitCapture", {I2(static_cast<SHORT>(device))}, BoxLanguage::kEnglish);
  if (!s) {
    // The control's own reason stays first; a second line, chosen by the form of the entry, tells
    // what such a driver needs. Entries of other forms get the bare reason.
    const auto list = platform::capture::CaptureDriverList();
    const size_t index = static_cast<size_t>(device);
    if (index < list.size() && list[index].rfind("file:", 0) == 0) {
      return Failed(s.failure().reason + "\n" + list[index] +
                    " takes a YUV4MPEG2 stream, 4:2:0, 4:2:2 or 4:4:4, e.g. ffmpeg -i clip.mp4 "
                    "-f yuv4mpegpipe -");
    }
    if (index < list.size() && platform::capture::ParseCameraEntry(list[index])) {
      return Failed(s.failure().reason + "\n" + list[index] +
                    ": no such camera here; velmora cameras lists the ones GStreamer sees");
    }
    return s;
  }
  // The capture is open by now, so a refusal must close it before returning. The outcome of that
  // close is dropped, to leave the reason SendVideo failed as the one reported.
  if (Status sending = c.Expect("SendVideo"); !sending) {
    (void)c.Call("CloseCapture");
    return sending;
  }
  return {};
}

std::string SenderRole::Progress(double secondsSinceLast) {
  const SendCounters now = SendCounters::Now();
  // With 100 frames at the start, 130 at the last call and 140 now, the total is 40 and the part
  // since the last call 10. The line shows the total for frames and datagrams, and uses the recent
  // part only for the rate.
  const SendCounters total = now - before_;
  const SendCounters sinceLast = now - last_;
  // Each call moves the mark, so secondsSinceLast must be the time since the previous call, or
  // since Start for the first.
  last_ = now;
  char line[160];
  std::snprintf(line, sizeof line, "frames %llu datagrams %llu %.1f kbit/s",
                static_cast<unsigned long long>(total.frames),
                static_cast<unsigned long long>(total.datagrams),
                Kbps(sinceLast.bytes, secondsSinceLast));
  return line;
}

void SenderRole::Pause(ControlDriver& c) {
  // A refusal here changes nothing of what the summary says.
  (void)c.Expect("StopSend");
}

void SenderRole::Finish(ControlDriver& c) {
  (void)c.Expect("CloseCapture");
  // Read after CloseCapture, so that what goes out up to the close is included. Until this has
  // run, sent_ and framesSent_ are zero, and Verdict would report that nothing was sent.
  sent_ = SendCounters::Now() - before_;
  framesSent_ = FramesSent() - framesBefore_;
}

Json SenderRole::Summary(double seconds) const {
  const SenderOptions& o = options_;
  Json j;
  j["frames_captured"] = sent_.frames;
  j["frames_sent"] = framesSent_;
  j["datagrams_sent"] = sent_.datagrams;
  j["bytes_sent"] = sent_.bytes;
  // Kept to milliseconds: 12.34567 becomes 12.346.
  j["seconds"] = std::round(seconds * 1000.0) / 1000.0;
  j["remote"] = o.remote ? o.remote->Text() : "";
  j["local"] = o.local.Text();
  j["size"] = o.size.name;
  j["name"] = o.name;
  // The list as PrepareSender left it, so the default or an inherited list shows up here even when
  // --camera was not given.
  const char* camera = std::getenv("CAPTURE_DRIVERS");
  j["camera"] = camera != nullptr ? camera : "";
  // Which of the list's drivers it was, by the name the driver gives.
  char driver[256] = {};
  j["driver"] = capGetDriverDescriptionA(static_cast<UINT>(o.device.value_or(0)), driver,
                                         sizeof driver, nullptr, 0)
                    ? driver
                    : "";
  j["language"] = language_;
  // These counts are looked up by window, not taken from the readings stored at Finish, so the
  // window must still be usable when the summary is made.
  AddSendRepairCounts(j, window_);
  return j;
}

Failures SenderRole::Verdict() const {
  Failures failures;
  // Datagrams decide, not frames: captured frames of which none went out are a failure too, but
  // then without the remark that blames the capture driver.
  if (sent_.datagrams == 0) {
    failures.Add(Failed(std::string("nothing was sent") +
                        (sent_.frames == 0 ? ": the capture driver gave no frame" : "")));
  }
  return failures;
}

}  // namespace host
