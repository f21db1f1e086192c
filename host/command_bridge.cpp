// velmora bridge: our datagrams out to standard RTP (with an SDP) and RTSP, or a standard
// MPEG-4 visual RTP or RTSP stream in as our datagrams, with no re-encoding.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>

#include "bridge/datagram_in.h"
#include "bridge/datagram_out.h"
#include "bridge/mpeg4_frames.h"
#include "bridge/rtp_receiver.h"
#include "bridge/rtp_sender.h"
#include "bridge/rtsp_server.h"
#include "bridge/sdp.h"
#include "host/command.h"
#include "host/console.h"
#include "host/exit_status.h"
#include "host/options.h"
#include "host/session.h"
#include "host/summary.h"
#include "host/values.h"
#include "platform/observe/window_counters.h"
#include "platform/win/codepage.h"

namespace {

constexpr const char* kSynopsis =
    "--from IP:PORT (--to rtp://IP:PORT --sdp FILE | --rtsp [IP]:PORT/NAME) [options]\n"
    "       velmora bridge --from rtp://IP:PORT --sdp FILE --to IP:PORT [options]\n"
    "       velmora bridge --from rtsp://HOST[:PORT]/PATH --to IP:PORT [options]";

constexpr const char* kDescription =
    "Carries live video between our datagrams and standard RTP for MPEG-4 visual (RFC 6416, "
    "MP4V-ES), without re-encoding. Out: the datagrams that arrive at --from (and at a --group) "
    "are validated and reassembled as a receiving control does, and every frame completed goes "
    "out as standard RTP to --to, described by the SDP file --sdp writes once the first key "
    "frame has come (ffplay FILE.sdp, vlc FILE.sdp), and/or is served over RTSP at --rtsp to any "
    "number of clients (UDP or TCP). In: a standard stream at rtp://IP:PORT (described by --sdp) "
    "or from an rtsp:// URL is cut into our datagrams for a receiving control at --to, from its "
    "first key frame on. Ends after --seconds, or at SIGINT or SIGTERM, with one JSON object.";

// The wait given to each Poll and Pull. The loops look at the time limit, an interruption and the
// progress line only between those calls, so a longer wait makes stopping slower.
constexpr int kPollMs = 50;

// The words of the command line. Run checks the texts of from, to and rtsp for the direction
// chosen, and RunOut or RunIn parses them again; an empty text means the option was not given.
struct Options {
  std::string from;
  std::optional<host::Endpoint> group;
  std::string to;
  std::string sdp;
  std::string rtsp;
  std::string name;  // UTF-8 that the code page writes
  std::optional<double> seconds;
  bool progress = false;
};

// "rtp://IP:PORT" or "IP:PORT".
host::Parsed<host::Endpoint> ParseRtpEndpoint(std::string_view text) {
  if (text.starts_with("rtp://")) text.remove_prefix(6);
  return host::ParseEndpoint(text, host::PortRule::kNonZero);
}

struct RtspPlace {
  std::string address = "0.0.0.0";
  uint16_t port = 0;
  std::string path;
};

// "[IP]:PORT/NAME".
host::Parsed<RtspPlace> ParseRtspPlace(std::string_view text) {
  const size_t slash = text.find('/');
  const size_t colon = text.rfind(':', slash);
  if (slash == std::string_view::npos || colon == std::string_view::npos ||
      slash + 1 == text.size()) {
    std::string why = "'";
    why.append(text).append("' is not [IP]:PORT/NAME");
    return host::Parsed<RtspPlace>::Fail(why);
  }
  RtspPlace place;
  // With the colon at 0, as in ":8554/live", the default address stays, which is all interfaces.
  if (colon > 0) place.address = std::string(text.substr(0, colon));
  // Port 0 is allowed here, unlike for the other endpoints: the server then picks one, and RunOut
  // reads it back with Port().
  const auto port = host::ParseInteger(text.substr(colon + 1, slash - colon - 1), 0, 65535);
  if (!port.value) return host::Parsed<RtspPlace>::Fail("--rtsp: " + port.error);
  place.port = static_cast<uint16_t>(*port.value);
  // Keeps its leading slash, so the URL is made by joining address, port and path as they are.
  place.path = std::string(text.substr(slash));
  // These characters need no escaping in a URL, so the path can be printed and compared as
  // written.
  for (char c : place.path) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '/' || c == '-' || c == '_' || c == '.';
    if (!ok)
      return host::Parsed<RtspPlace>::Fail("--rtsp: the path may hold letters, digits, / - _ .");
  }
  return host::Parsed<RtspPlace>::Ok(std::move(place));
}

// Failure is told through why alone: an empty file also returns empty text. The caller must
// therefore pass an empty why and test it afterwards.
std::string ReadFile(const std::string& path, std::string* why) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) {
    *why = path + " is not a file";
    return {};
  }
  std::ifstream in(path, std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // A file that could not be opened, one without read permission for example, ends here: its
  // stream is neither good nor at its end.
  if (!in.good() && !in.eof()) *why = "cannot read " + path;
  return text;
}

// Written whole under another name and renamed, so a player never reads half of it.
bool WriteFileAtomically(const std::string& path, const std::string& text) {
  // Beside the target, so both names are in one directory and the rename replaces the old file in
  // one step.
  const std::string temporary = path + ".part";
  {
    // The inner block closes the stream before the file gets its final name.
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out << text;
    if (!out.good()) return false;
  }
  std::error_code ec;
  std::filesystem::rename(temporary, path, ec);
  return !ec;
}

// Counts from its construction on the steady clock, so a change of the system's time neither ends
// a run early nor prolongs it.
class Clock {
 public:
  double Elapsed() const {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
  }

 private:
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

// Without --seconds only an interruption of the session ends the run.
bool Over(const host::Session& run, const Clock& clock, const Options& o) {
  return run.interrupted() || (o.seconds && clock.Elapsed() >= *o.seconds);
}

// Our datagrams out to RTP and RTSP.
int RunOut(const Options& o, const host::Console& console) {
  // The results are used without a test here and below: Run has parsed the same texts with the
  // same functions and refused those that fail. A new caller would have to do the same.
  const auto local = host::ParseEndpoint(o.from, host::PortRule::kNonZero);
  std::optional<host::Endpoint> rtpTo;
  if (!o.to.empty()) rtpTo = *ParseRtpEndpoint(o.to).value;
  std::optional<RtspPlace> rtspAt;
  if (!o.rtsp.empty()) rtspAt = *ParseRtspPlace(o.rtsp).value;

  std::string why;
  std::optional<bridge::Endpoint> group;
  if (o.group) group = bridge::Endpoint{o.group->ip, o.group->port};
  const auto in = bridge::DatagramIn::Open({local.value->ip, local.value->port}, group, &why);
  if (!in) {
    console.Say("%s", why.c_str());
    return host::kExitFailed;
  }
  // Stays null when --to was not given, as rtsp does without --rtsp. Both outputs may be open at
  // once, and each frame then goes to both.
  std::unique_ptr<bridge::RtpSender> rtp;
  if (rtpTo) {
    rtp = bridge::RtpSender::Open(rtpTo->ip, rtpTo->port, &why);
    if (!rtp) {
      console.Say("%s", why.c_str());
      return host::kExitFailed;
    }
  }
  std::unique_ptr<bridge::RtspServer> rtsp;
  if (rtspAt) {
    rtsp = bridge::RtspServer::Open(rtspAt->address, rtspAt->port, rtspAt->path, &why);
    if (!rtsp) {
      console.Say("%s", why.c_str());
      return host::kExitFailed;
    }
    // Prints the port the server really has, which differs from the one asked for when that was 0.
    console.Say("serving rtsp://%s:%u%s", rtspAt->address.c_str(), rtsp->Port(),
                rtspAt->path.c_str());
  }

  // Made after everything is open, so the time limit and the seconds in the summary do not include
  // the setting up.
  host::Session run(o.seconds);
  const Clock clock;
  uint64_t framesOut = 0;
  bool sdpWritten = false;
  std::string problem;
  double lastProgress = 0;
  while (!Over(run, clock, o)) {
    // Called for each frame completed during this wait, which may be none or several. It changes
    // the counters and sdpWritten of this function by reference.
    in->Poll(kPollMs, [&](std::span<const uint8_t> frame, bool key) {
      // Tried at each key frame until the file is written. A key frame without headers, or a write
      // that fails, leaves sdpWritten false and the next key frame tries again; the video goes out
      // in the meantime.
      if (rtpTo && !sdpWritten && key) {
        const auto headers = bridge::StreamHeaders(frame);
        if (!headers.empty()) {
          bridge::SdpVideo v;
          v.address = rtpTo->ip;
          v.port = rtpTo->port;
          v.payloadType = bridge::kRtpPayloadType;
          // 1 is the value RFC 6416 gives a stream whose profile and level are not stated.
          v.profileLevel = bridge::ProfileLevel(headers).value_or(1);
          v.config.assign(headers.begin(), headers.end());
          sdpWritten = WriteFileAtomically(o.sdp, bridge::WriteSdp(v));
          if (sdpWritten) {
            console.Say("wrote %s", o.sdp.c_str());
          } else {
            console.Say("cannot write %s", o.sdp.c_str());
          }
        }
      }
      if (rtp) rtp->Push(frame);
      if (rtsp) rtsp->Push(frame);
      ++framesOut;
    });
    // Keeps the first problem. It ends the loop but not the function, so the summary is still
    // printed before the failing exit status.
    if (rtp && problem.empty()) problem = rtp->Problem();
    if (!problem.empty()) break;
    // Measured from the last line printed, not on whole seconds: after a line at 2.4 s the next
    // comes at 3.4 s or later.
    if (clock.Elapsed() - lastProgress >= 1.0) {
      lastProgress = clock.Elapsed();
      console.Progress("%.0fs frames out %llu clients %llu", lastProgress,
                       static_cast<unsigned long long>(framesOut),
                       static_cast<unsigned long long>(rtsp ? rtsp->ClientsConnected() : 0));
    }
  }
  if (!problem.empty()) console.Say("RTP: %s", problem.c_str());

  host::Json summary;
  summary["direction"] = "out";
  summary["datagrams_received"] = in->datagrams();
  summary["bytes_received"] = in->bytes();
  summary["frames_in"] = in->framesCompleted();
  summary["frames_out"] = framesOut;
  host::Json dropped = host::Json::object();
  for (const auto& [reason, count] : in->Dropped()) dropped[reason] = count;
  summary["dropped"] = dropped;
  // An output that was not asked for is null in the summary, and so is the SDP file as long as it
  // was not written.
  summary["rtp"] = rtpTo ? host::Json(rtpTo->Text()) : host::Json();
  summary["sdp"] = sdpWritten ? host::Json(o.sdp) : host::Json();
  summary["rtsp"] = rtsp ? host::Json("rtsp://" + rtspAt->address + ":" +
                                      std::to_string(rtsp->Port()) + rtspAt->path)
                         : host::Json();
  summary["clients_connected"] = rtsp ? rtsp->ClientsConnected() : 0;
  // Rounded to milliseconds: 12.34567 gives 12.346.
  summary["seconds"] = std::round(clock.Elapsed() * 1000.0) / 1000.0;
  host::PrintSummary(summary);
  // A problem of the RTP sender fails the run even when frames had gone out before it.
  if (!problem.empty()) return host::kExitFailed;
  if (framesOut == 0) {
    console.Say("no frame came whole at %s", o.from.c_str());
    return host::kExitFailed;
  }
  return host::kExitOk;
}

// A standard stream in as our datagrams.
int RunIn(const Options& o, const host::Console& console) {
  std::string why;
  std::unique_ptr<bridge::RtpReceiver> in;
  std::basic_string<uint8_t> config;
  if (o.from.starts_with("rtsp://")) {
    in = bridge::RtpReceiver::OpenRtsp(o.from, &why);
  } else {
    const std::string text = ReadFile(o.sdp, &why);
    // A file that cannot be read counts as a usage error; one that was read but describes no
    // usable video is a failure of the run.
    if (!why.empty()) {
      console.Say("--sdp: %s", why.c_str());
      return host::kExitUsage;
    }
    const bridge::SdpRead sdp = bridge::ReadSdp(text);
    if (!sdp.video) {
      console.Say("%s: %s", o.sdp.c_str(), sdp.error.c_str());
      return host::kExitFailed;
    }
    // The stream headers the SDP carries, if any. For an RTSP source config starts empty and is
    // filled in the loop, from the receiver or from a key frame.
    config = sdp.video->config;
    const host::Endpoint at = *ParseRtpEndpoint(o.from).value;
    in = bridge::RtpReceiver::OpenRtp(*sdp.video, at.ip, at.port, &why);
  }
  if (!in) {
    console.Say("%s", why.c_str());
    return host::kExitFailed;
  }
  const host::Endpoint to = *host::ParseEndpoint(o.to, host::PortRule::kNonZero).value;
  // The datagrams carry the name in the ANSI code page, while the option holds it as UTF-8.
  const auto out = bridge::DatagramOut::Open({to.ip, to.port}, platform::Utf8ToAnsi(o.name), &why);
  if (!out) {
    console.Say("%s", why.c_str());
    return host::kExitFailed;
  }

  host::Session run(o.seconds);
  const Clock clock;
  // Each picture raises framesIn and then one of the other counters, so in the summary frames_in
  // is the sum of frames_out and the dropped counts.
  uint64_t framesIn = 0, framesOut = 0, waiting = 0, notVideo = 0, afterLoss = 0, tooLarge = 0,
           sendFailed = 0;
  // As a receiving control's rules have it: nothing is passed on until a key frame that came
  // whole, and after a frame that did not come whole, nothing until the next such key frame.
  bool started = false;
  std::string problem;
  double lastProgress = 0;
  std::vector<uint8_t> withHeaders;
  while (!Over(run, clock, o)) {
    if (auto frame = in->Pull(kPollMs)) {
      // Only fills a gap: headers already known from the SDP are kept.
      if (config.empty()) config = frame->config;
      // One pulled frame can hold several pictures. They are judged and sent one by one, so a bad
      // first one does not cost a key frame behind it.
      const auto pictures = bridge::Pictures(frame->bytes);
      for (size_t i = 0; i < pictures.size(); ++i) {
        ++framesIn;
        std::span<const uint8_t> bytes = pictures[i];
        const auto type = bridge::VopCodingType(bytes);
        // In MPEG-4 visual a coding type of 0 is an intra-coded picture, which needs no earlier
        // one. Bytes without a coding type are never a key.
        const bool key = type && *type == 0;
        // Behind lost packets the depayloader hands on only what came after them: its first
        // picture is whole only when that begins with the picture's start.
        if (i == 0 && frame->afterLoss && !(key && bridge::StartsWithStartCode(bytes))) {
          // Only the loss that interrupts a running stream counts as after_lost_packets. The
          // pictures then skipped until the next key frame count as waiting, as does a further
          // loss in that time.
          ++(started ? afterLoss : waiting);
          started = false;
          continue;
        }
        // Leaves started as it is: bytes that are no picture do not break the chain of pictures
        // that refer to each other.
        if (!type) {
          ++notVideo;
          continue;
        }
        if (!started && !key) {
          ++waiting;
          continue;
        }
        if (key) {
          // A receiving control's decoder starts on a key frame that carries the stream
          // headers: those of the SDP or of the stream's first key frame go in front of
          // every key frame that comes without them.
          const auto headers = bridge::StreamHeaders(bytes);
          // The first headers found are kept; those of later key frames do not replace them.
          if (!headers.empty() && config.empty()) config.assign(headers.begin(), headers.end());
          // A key frame that brings its own headers skips this and goes out unchanged.
          if (headers.empty() && !config.empty()) {
            withHeaders.assign(config.begin(), config.end());
            withHeaders.insert(withHeaders.end(), bytes.begin(), bytes.end());
            // The span now points into withHeaders, which is declared outside the loop so that the
            // bytes live until Send has used them.
            bytes = withHeaders;
          } else if (headers.empty() && !started) {
            // No headers are known from any source yet, so a decoder could not start on this key
            // frame. Once started is true this cannot happen, since the first frame sent had
            // headers that config keeps.
            ++waiting;
            continue;
          }
        }
        // The result decides whether the next predicted pictures may follow: they need this one at
        // the receiver.
        switch (out->Send(bytes, key)) {
          case bridge::DatagramOut::Sent::kWhole:
            ++framesOut;
            started = true;
            break;
          case bridge::DatagramOut::Sent::kTooLarge:
            ++tooLarge;
            // The receiver will miss this picture, so those that build on it are held back until a
            // key frame goes out whole.
            started = false;
            break;
          case bridge::DatagramOut::Sent::kEmpty:
          case bridge::DatagramOut::Sent::kSendFailed:
            ++sendFailed;
            started = false;
            break;
        }
      }
    }
    // Asked after the pictures of this round were sent, so those that came before the problem are
    // not lost.
    if (problem.empty()) problem = in->Problem();
    if (!problem.empty()) break;
    if (clock.Elapsed() - lastProgress >= 1.0) {
      lastProgress = clock.Elapsed();
      console.Progress("%.0fs frames in %llu out %llu", lastProgress,
                       static_cast<unsigned long long>(framesIn),
                       static_cast<unsigned long long>(framesOut));
    }
  }
  if (!problem.empty()) console.Say("%s: %s", o.from.c_str(), problem.c_str());

  host::Json summary;
  summary["direction"] = "in";
  summary["frames_in"] = framesIn;
  summary["frames_out"] = framesOut;
  summary["datagrams_sent"] = out->datagrams();
  summary["bytes_sent"] = out->bytes();
  summary["dropped"] = {{"waiting_for_key_frame", waiting},
                        {"not_mpeg4_visual", notVideo},
                        {"after_lost_packets", afterLoss},
                        {"too_large_to_reassemble", tooLarge},
                        {"send_failed", sendFailed}};
  summary["to"] = to.Text();
  summary["seconds"] = std::round(clock.Elapsed() * 1000.0) / 1000.0;
  host::PrintSummary(summary);
  // A stream that breaks off after frames were passed on still counts as success, unlike in
  // RunOut. With no frame the problem was already told above, so the line about key frames is left
  // out.
  if (!problem.empty() && framesOut == 0) return host::kExitFailed;
  if (framesOut == 0) {
    console.Say("no key frame came from %s", o.from.c_str());
    return host::kExitFailed;
  }
  return host::kExitOk;
}

// Parses and checks everything before anything is opened, then hands over to one direction. RunOut
// and RunIn rely on these checks when they use parsed values without testing them.
int Run(std::span<const char* const> args) {
  Options o;
  host::OptionParser parser("bridge", kSynopsis, kDescription);
  parser
      .Required("from", "SOURCE",
                "IP:PORT (our datagrams), rtp://IP:PORT (standard RTP, with --sdp) or rtsp://URL",
                host::StoreText(&o.from))
      .Value("group", "IP:PORT", "a multicast group of our datagrams to take as well", "none",
             host::Store(
                 &o.group,
                 [](const char* t) { return host::ParseEndpoint(t, host::PortRule::kNonZero); }))
      .Value("to", "DEST",
             "rtp://IP:PORT (standard RTP out) or IP:PORT (our datagrams, for a standard source)",
             "none", host::StoreText(&o.to))
      .Value("sdp", "FILE", "the session description: written for rtp:// out, read for rtp:// in",
             "none", host::StoreText(&o.sdp))
      .Value("rtsp", "[IP]:PORT/NAME", "serve our datagrams over RTSP (port 0: any)", "none",
             host::StoreText(&o.rtsp))
      .Value("name", "TEXT", "the name block of the datagrams a standard source is cut into",
             "none", host::Store(&o.name, host::ParseControlText))
      .Value("seconds", "N", "how long to run, in seconds (a fraction is fine)",
             "until SIGINT or SIGTERM", host::Store(&o.seconds, host::ParseSeconds))
      .Flag("progress", &o.progress,
            "a progress line every second on standard error even when it is not a terminal");
  // A value here means there is nothing left to run, as after --help or a wrong option, and is the
  // exit status.
  if (auto exit = parser.Parse(args)) return *exit;

  // The scheme of --from alone picks the direction; a plain IP:PORT means our own datagrams.
  const bool standardIn = o.from.starts_with("rtp://") || o.from.starts_with("rtsp://");
  if (standardIn) {
    if (o.to.empty() || o.to.starts_with("rtp://")) {
      return parser.UsageError("--to IP:PORT is needed: where our datagrams go");
    }
    if (!o.rtsp.empty()) return parser.UsageError("--rtsp serves our datagrams, not " + o.from);
    if (o.group) return parser.UsageError("--group is a group of our datagrams, not of " + o.from);
    if (o.from.starts_with("rtsp://") && !o.sdp.empty())
      return parser.UsageError("--sdp: an RTSP server describes its own stream");
    if (o.from.starts_with("rtp://")) {
      if (o.sdp.empty()) return parser.UsageError("--sdp FILE describes the rtp:// stream");
      // Checked here for its error text; RunIn parses it again and takes the value as given.
      if (auto e = ParseRtpEndpoint(o.from); !e.value)
        return parser.UsageError("--from: " + e.error);
    }
    if (auto e = host::ParseEndpoint(o.to, host::PortRule::kNonZero); !e.value) {
      return parser.UsageError("--to: " + e.error);
    }
  } else {
    if (auto e = host::ParseEndpoint(o.from, host::PortRule::kNonZero); !e.value) {
      return parser.UsageError("--from: " + e.error);
    }
    if (!o.name.empty())
      return parser.UsageError("--name names the datagrams a standard stream is cut into");
    // Either output is enough, and both together are allowed.
    if (o.to.empty() && o.rtsp.empty()) {
      return parser.UsageError("--to rtp://IP:PORT or --rtsp [IP]:PORT/NAME is needed");
    }
    if (!o.to.empty()) {
      if (!o.to.starts_with("rtp://"))
        return parser.UsageError("--to: our datagrams go out as rtp://IP:PORT");
      if (auto e = ParseRtpEndpoint(o.to); !e.value) return parser.UsageError("--to: " + e.error);
      if (o.sdp.empty()) return parser.UsageError("--sdp FILE is written for the rtp:// stream");
      // The file is written only when the first key frame with headers arrives, perhaps long after
      // the start, so an unusable path is refused now.
      if (const host::Status why = host::CheckOutputFile("sdp", o.sdp); !why)
        return parser.UsageError(why.failure().reason);
    }
    if (!o.rtsp.empty()) {
      if (auto e = ParseRtspPlace(o.rtsp); !e.value) return parser.UsageError(e.error);
    }
  }
  const host::Console console("bridge", host::PrefersProgress(o.progress));
  return standardIn ? RunIn(o, console) : RunOut(o, console);
}

// Nothing refers to this object by name: constructing it is what adds the command.
const host::CommandRegistration kBridge({
    "bridge",
    kSynopsis,
    "carry the video between our datagrams and standard RTP and RTSP, without re-encoding",
    &Run,
});

}  // namespace
