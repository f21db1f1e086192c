/*
 * Runs the receiving side of a page from option parsing to verdict. PrepareReceiver checks the
 * options before a control exists; Sited then gives the role its window, which Start, the size
 * watcher and the drop counts depend on. Start makes the control's method calls in a fixed order,
 * and while the session runs Progress reports rates and NeedsAttention and Attend follow the size
 * the stream announces. Finish freezes the counters that Summary and Verdict read, so those two
 * come after it. Received totals belong to the whole process, and the role works with differences
 * from the values it saved at its start.
 */
#include "host/receiver.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "host/session.h"
#include "platform/com/variant_makers.h"
#include "platform/winsock/socket_counters.h"

namespace host {
namespace {

// The second argument of SetBandwidth, which picks the role that later address calls apply to.
constexpr LONG kSenderRole = 1;
constexpr LONG kReceiverRole = 2;

using platform::variants::I4;
using platform::variants::Utf8Str;

// A port as the interface passes it: its 16 bits in a 16-bit integer.
VARIANT Port(uint16_t port) {
  // The cast keeps the bits and may change the sign: port 50000 is passed as -15536.
  return platform::variants::I2(static_cast<SHORT>(port));
}

// An address that was not given becomes JSON null, so the key is still present in the summary.
Json EndpointJson(const std::optional<Endpoint>& e) {
  return e ? Json(e->Text()) : Json();
}

// Gives "704x576 (4CIF)" for a size with a name and plain "640x480" for one without.
std::string SizeText(const FrameSize& size) {
  std::string text = std::to_string(size.width) + "x" + std::to_string(size.height);
  if (const auto named = PictureSizeNamed(size.width, size.height))
    text += std::string(" (") + named->name + ")";
  return text;
}

// Opened without waiting for a reader, and only as a regular file: a FIFO put in its place
// since the options were checked would hold the run (or its end) forever.
Result<std::FILE*> OpenLog(const std::string& path) {
  // With O_NONBLOCK, opening a FIFO that has no reader fails at once instead of waiting for one.
  // O_TRUNC empties a log left by an earlier run.
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NONBLOCK | O_CLOEXEC, 0644);
  const std::string cannot = "cannot write the latency log " + path + ": ";
  if (fd < 0) return Failed(cannot + std::strerror(errno));
  struct stat st {};
  // A FIFO that does have a reader, or a device, opens without an error, so the type is checked as
  // well. It is asked of the open descriptor, not the path, so the answer is about the very file
  // that will be written.
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return Failed(cannot + "it is not a regular file");
  }
  // From here the stream owns the descriptor, and fclose closes both.
  std::FILE* out = fdopen(fd, "w");
  if (out == nullptr) {
    close(fd);
    return Failed(cannot + std::strerror(errno));
  }
  return out;
}

}  // namespace

void AddGroupOption(OptionParser& parser, std::optional<Endpoint>* group) {
  parser.Value("group", "IP:PORT", "a multicast group (224.0.0.0 to 239.255.255.255) to receive",
               "none", Store(group, [](const char* t) {
                 auto e = ParseEndpoint(t, PortRule::kNonZero);
                 // The range is checked only when the text parsed; otherwise e already carries the
                 // parser's own failure and is returned as it is.
                 if (e.value && !IsGroupAddress(e.value->ip)) {
                   return Parsed<Endpoint>::Fail("'" + e.value->ip +
                                                 "' is not a multicast group (224.0.0.0 to "
                                                 "239.255.255.255)");
                 }
                 return e;
               }));
}

// Adds no option for bandwidth, fullScreen or latencyLog; these keep the defaults of
// ReceiverOptions unless the caller sets them.
void AddReceiverOptions(OptionParser& parser, ReceiverOptions& o) {
  parser
      .Required("local", "IP:PORT", "where the receive socket is bound (0.0.0.0 for every address)",
                Store(&o.local, [](const char* t) { return ParseEndpoint(t, PortRule::kNonZero); }))
      .Value("remote", "IP:PORT",
             "where KeepAlivePackets go (the sender), from the port video arrives on", "none",
             Store(&o.remote, [](const char* t) { return ParseEndpoint(t, PortRule::kNonZero); }));
  AddGroupOption(parser, &o.group);
  parser
      .Value("size", "SIZE",
             "picture size received, QCIF, CIF, 4CIF or 16CIF; without it, the size the "
             "stream's first key frame announces (the page and the control follow it)",
             "the stream's", Store(&o.size, ParsePictureSize))
      .Value("language", "1|2",
             ("the control's language: 1 Chinese, 2 English" + std::string(kLanguageOfLocaleHelp))
                 .c_str(),
             "the locale's",
             Store(&o.language, [](const char* t) { return ParseInteger(t, 1, 2); }));
}

// CheckBindable returns an empty string when the address can be bound, else the reason. The first
// check that fails ends the function, so one fault is told at a time.
Status PrepareReceiver(const ReceiverOptions& o) {
  if (o.local) {
    if (const std::string why = CheckBindable(*o.local); !why.empty())
      return UsageFault("--local: cannot bind " + o.local->Text() + ": " + why);
  }
  if (o.group) {
    // Only the group's port is tried, on every local address, because a group address is not an
    // address of this machine.
    if (const std::string why = CheckBindable({"0.0.0.0", o.group->port}); !why.empty())
      return UsageFault("--group: cannot bind port " + std::to_string(o.group->port) + ": " + why);
  }
  return CheckOutputFile("latency-log", o.latencyLog);
}

ReceiveCounters ReceiveCounters::Now() {
  const platform::SocketCounters c = platform::GetTotalSocketCounters();
  return {c.datagramsReceived, c.bytesReceived};
}

// Both counts are unsigned, so the argument must be the earlier reading; the other way round the
// result would wrap to a huge number.
ReceiveCounters ReceiveCounters::operator-(const ReceiveCounters& e) const {
  return {datagrams - e.datagrams, bytes - e.bytes};
}

// Without --size the role starts out at CIF, and Attend changes shown_ once a key frame announces
// another size.
ReceiverRole::ReceiverRole(ReceiverOptions options, const HostSocket* handOver)
    : options_(std::move(options)),
      handOver_(handOver),
      shown_(options_.size.value_or(PictureSizeOf("CIF"))) {}

// Covers a run that ended without Finish, for example after Start failed with the log already
// open. The meter lets go of the log before it is closed, so it cannot write to a closed stream.
ReceiverRole::~ReceiverRole() {
  meter_.LogTo(nullptr);
  if (log_ != nullptr) std::fclose(log_);
}

void ReceiverRole::Sited(const Page& page, const SitedControl& control) {
  window_ = control.hwnd();
  meter_.Watch(window_);
  if (options_.fullScreen) meter_.WatchViewsBeside(page.hwnd());
}

Status ReceiverRole::Start(ControlDriver& c) {
  const ReceiverOptions& o = options_;
  // Kept in a member because Summary reports the language in use, also when the locale chose it.
  language_ = o.language.value_or(LanguageOfLocale());
  if (!o.latencyLog.empty()) {
    auto log = OpenLog(o.latencyLog);
    if (!log) return log.failure();
    log_ = *log;
    meter_.LogTo(log_);
  }
  // Another receiver of ours at the port would take the datagrams meant for this one, and
  // the second bind does not fail: the sockets' options let them share it.
  if (handOver_ == nullptr && o.local) {
    // This only warns, and one warning is enough, hence the break after the first socket found.
    // With a handed-over socket the check is skipped, since the receiver then opens none of its
    // own.
    for (const BoundUdpSocket& s : SocketsSharingPort(*o.local, getuid())) {
      const std::string holder = SocketHolder(s.inode);
      c.console().Say(
          "another socket of yours is bound to port %u (%s:%u%s%s): the two share the port and "
          "each datagram reaches only one of them, so this receiver may show nothing; stop the "
          "other or receive at another --local port",
          s.port, s.ip.c_str(), s.port, holder.empty() ? "" : ", held by ", holder.c_str());
      break;
    }
  }
  // Read before reception starts, so the first datagrams count. Progress moves last_ on at each
  // call, while before_ stays put for the totals.
  before_ = last_ = ReceiveCounters::Now();

  // SetBandwidth first: it sets the role that the address methods look at.
  Status s = c.Call("SetBandwidth", {I4(o.bandwidth), I4(kReceiverRole)});
  // From here each call is made only if those before it succeeded, so s ends up holding the first
  // failure.
  if (s && o.local) s = c.Expect("SetLocalIPAddress", {Utf8Str(o.local->ip), Port(o.local->port)});
  if (s && handOver_ != nullptr) {
    const auto adopted =
        c.Call("SetRemoteIPAddress", {Utf8Str(o.remote ? o.remote->ip : ""),
                                      Port(o.remote ? o.remote->port : 0), I4(handOver_->fd())});
    if (!adopted) return adopted.failure();
    // The control answers with the descriptor it took. Any other answer means it is not reading
    // the host's socket, and going on would leave the receiver waiting at the wrong one.
    if (adopted->vt != VT_I4 || adopted->lVal != handOver_->fd())
      return Failed("SetRemoteIPAddress did not take the receive socket");
  } else if (s && o.remote) {
    s = c.Call("SetRemoteIPAddress", {Utf8Str(o.remote->ip), Port(o.remote->port), I4(0)});
  }
  if (s && o.group)
    s = c.Expect("SetMulticastIPAddress", {Utf8Str(o.group->ip), Port(o.group->port)});
  if (s) s = c.Call("SetVideoOutFormat", {Utf8Str(shown_.name)});
  if (s) s = c.SetLanguage(static_cast<int>(language_));
  if (s) s = c.Expect("RecvVideo");
  if (!s) return s;
  if (o.remote && handOver_ == nullptr) {
    // The process's send destination is set in the sending role. Named with the remote port
    // the receiver gave, and with the receive socket now open, the call also makes that
    // socket the send socket, so KeepAlivePackets leave from the port video arrives on.
    s = c.Call("SetBandwidth", {I4(o.bandwidth), I4(kSenderRole)});
    if (s) s = c.Call("SetRemoteIPAddress", {Utf8Str(o.remote->ip), Port(o.remote->port), I4(0)});
    // Puts the receiving role back, which the two calls above had switched away from.
    if (s) s = c.Call("SetBandwidth", {I4(o.bandwidth), I4(kReceiverRole)});
    // Reception is already running at this point, so it is stopped before the failure is returned.
    if (!s) {
      (void)c.Expect("StopRecv");
      return s;
    }
  }
  // Frames complete only on the page's messages, which come after this: none is missed.
  watcher_ = std::make_unique<StreamSizeWatcher>(window_);
  return {};
}

// Works on two spans: the datagram total runs from Start, and the bit rate covers only the time
// since the previous call. Each call moves that mark, so a second caller would shorten the span
// and distort the rate.
std::string ReceiverRole::Progress(double secondsSinceLast) {
  const ReceiveCounters now = ReceiveCounters::Now();
  const ReceiveCounters total = now - before_;
  const ReceiveCounters sinceLast = now - last_;
  last_ = now;
  const LatencyFigures latency = meter_.Figures();
  char p50[32] = "-";
  if (latency.count > 0) std::snprintf(p50, sizeof p50, "%.0f ms", latency.p50);
  char line[200];
  std::snprintf(line, sizeof line, "datagrams %llu frames %llu %.1f kbit/s latency p50 %s",
                static_cast<unsigned long long>(total.datagrams),
                static_cast<unsigned long long>(meter_.FramesDrawn()),
                Kbps(sinceLast.bytes, secondsSinceLast), p50);
  return line;
}

bool ReceiverRole::NeedsAttention() const {
  if (!watcher_) return false;
  const auto stream = watcher_->latest();
  // An empty handled_ differs from any size, so the first announced size counts as news. Later the
  // same size is ignored and a different one is attended to again.
  return stream && stream != handled_;
}

Status ReceiverRole::Attend(ControlDriver& c) {
  // Relies on NeedsAttention having returned true: both the watcher and its latest size must
  // exist.
  const FrameSize stream = *watcher_->latest();
  handled_ = stream;  // attended to once, whatever comes of it
  if (stream.width == shown_.width && stream.height == shown_.height) return {};
  const auto named = PictureSizeNamed(stream.width, stream.height);
  // An explicit --size wins over the stream, so reception goes on unchanged and the user is told
  // why nothing appears.
  if (options_.size) {
    c.console().Say(
        "the stream's pictures are %s, not the %s that --size asks for: they are not "
        "shown (without --size the receiver takes the stream's size)",
        SizeText(stream).c_str(), shown_.name);
    return {};
  }
  if (!named) {
    c.console().Say("the stream's pictures are %s, a size the control cannot show (%s)",
                    SizeText(stream).c_str(), PictureSizeList().c_str());
    return {};
  }
  // The decoder is made for one size when reception starts: stopped, set and started again,
  // reception takes the new size from the next key frame on.
  Status s = c.Expect("StopRecv");
  if (s) s = c.Call("SetVideoOutFormat", {Utf8Str(named->name)});
  if (s) s = c.Expect("RecvVideo");
  if (!s)
    return Failed("the stream's pictures are " + SizeText(stream) +
                  ", but reception could not be restarted at that size:\n" + s.failure().reason);
  // Updated only after the restart succeeded, so after a failure shown_ still names the previous
  // size.
  shown_ = *named;
  return {};
}

void ReceiverRole::Finish(ControlDriver& c) {
  // Taken before StopRecv, so the totals cover the session up to the stop.
  received_ = ReceiveCounters::Now() - before_;
  (void)c.Expect("StopRecv");  // a refusal here changes nothing of what the summary says
  drops_ = ReadReceiveDrops(window_);
  watcher_.reset();
  meter_.LogTo(nullptr);
  if (log_ != nullptr) {
    // Buffered lines may reach the disk only on closing, so a full disk can first show here. The
    // log counts as written only if both the close and the meter's own writes succeeded.
    const bool closed = std::fclose(log_) == 0;
    // Keeps the destructor from closing the log a second time.
    log_ = nullptr;
    if (!closed || !meter_.LogWritten())
      failures_.Add(Failed("cannot write the latency log " + options_.latencyLog));
  }
}

Json ReceiverRole::Summary(double seconds) const {
  const ReceiverOptions& o = options_;
  Json j;
  j["datagrams_received"] = received_.datagrams;
  j["bytes_received"] = received_.bytes;
  j["frames_drawn"] = meter_.FramesDrawn();
  j["frames_drawn_full_screen"] = meter_.FramesDrawnIntoViews();
  // Rounds to milliseconds: 12.34567 becomes 12346 / 1000 = 12.346.
  j["seconds"] = std::round(seconds * 1000.0) / 1000.0;
  j["latency_ms"] = LatencyJson(meter_.Figures());
  j["frames_without_barcode"] = meter_.FramesWithoutBarcode();
  j["local"] = EndpointJson(o.local);
  j["remote"] = EndpointJson(o.remote);
  j["group"] = EndpointJson(o.group);
  j["size"] = shown_.name;
  // Null until Attend has run once; a stream that already matches shown_ is recorded as well.
  j["stream_size"] =
      handled_ ? Json(std::to_string(handled_->width) + "x" + std::to_string(handled_->height))
               : Json();
  j["language"] = language_;
  AddReceiveDrops(j, drops_);
  return j;
}

std::string ReceiverRole::NoPictureHint() const {
  // The size the stream announced says more than the counts can.
  if (handled_ && (handled_->width != shown_.width || handled_->height != shown_.height))
    return "the stream's pictures are " + SizeText(*handled_) + ", not " + shown_.name;
  return NoPictureReason(drops_, shown_.name);
}

Failures ReceiverRole::Verdict() const {
  // Works on a copy, so calling this twice does not add the same failure twice.
  Failures failures = failures_;
  const ReceiverOptions& o = options_;
  // At most one of the two failures is added: with no datagrams at all, the missing picture is
  // only a consequence.
  if (received_.datagrams == 0) {
    failures.Add(Failed("nothing was received at " + (o.local ? o.local->Text() : "") +
                        (o.group ? " or " + o.group->Text() : "")));
  } else if (meter_.FramesDrawn() == 0) {
    failures.Add(Failed("datagrams arrived but no picture was shown: " + NoPictureHint()));
  }
  return failures;
}

}  // namespace host
