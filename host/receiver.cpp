/*
 * Drives a control through receiving video and reports what came of it. The option takers fill a
 * ReceiverOptions, PrepareReceiver tries the local addresses it names, and StartReceiving turns it
 * into method calls on the control, in an order that matters because the role set by SetBandwidth
 * decides how the address calls are understood. Progress and summary combine socket counters,
 * which cover the whole process, with the figures of a LatencyMeter. A caller takes a
 * ReceiveCounters snapshot at the start and subtracts it from later ones to get the figures of its
 * own run.
 */
#include "host/receiver.h"

#include <cmath>
#include <cstdio>

#include "platform/com/variant_makers.h"
#include "platform/winsock/socket_counters.h"

namespace host {
namespace {

constexpr LONG kSenderRole = 1;
constexpr LONG kReceiverRole = 2;

using platform::variants::I4;
using platform::variants::Utf8Str;

// A port as the interface passes it: its 16 bits in a 16-bit integer.
VARIANT Port(uint16_t port) {
  // The cast keeps the bit pattern, not the number: port 40000 travels as -25536, and ports up to
  // 32767 look unchanged.
  return platform::variants::I2(static_cast<SHORT>(port));
}

Json EndpointJson(const std::optional<Endpoint>& e) {
  return e ? Json(e->Text()) : Json();
}

}  // namespace

void AddGroupOption(OptionParser& parser, std::optional<Endpoint>* group) {
  parser.Value("group", "IP:PORT", "a multicast group (224.0.0.0 to 239.255.255.255) to receive",
               "none", Store(group, [](const char* t) {
                 // A text that does not parse has no value and skips the group check, so the
                 // parser's own error is what the user sees.
                 auto e = ParseEndpoint(t, PortRule::kNonZero);
                 if (e.value && !IsGroupAddress(e.value->ip)) {
                   return Parsed<Endpoint>::Fail("'" + e.value->ip +
                                                 "' is not a multicast group (224.0.0.0 to "
                                                 "239.255.255.255)");
                 }
                 return e;
               }));
}

// The takers keep pointers into o, so o must stay in place until the parser has run.
void AddReceiverOptions(OptionParser& parser, ReceiverOptions& o) {
  parser
      .Required("local", "IP:PORT", "where the receive socket is bound (0.0.0.0 for every address)",
                Store(&o.local, [](const char* t) { return ParseEndpoint(t, PortRule::kNonZero); }))
      .Value("remote", "IP:PORT",
             "where KeepAlivePackets go (the sender), from the port video arrives on", "none",
             Store(&o.remote, [](const char* t) { return ParseEndpoint(t, PortRule::kNonZero); }));
  AddGroupOption(parser, &o.group);
  parser
      .Value("size", "SIZE", "picture size received: QCIF, CIF, 4CIF or 16CIF", "CIF",
             Store(&o.size, ParsePictureSize))
      .Value("language", "1|2", "the control's language: 1 Chinese, 2 English", "1",
             Store(&o.language, [](const char* t) { return ParseInteger(t, 1, 2); }));
}

std::string PrepareReceiver(const ReceiverOptions& o) {
  if (o.local) {
    if (const std::string why = CheckBindable(*o.local); !why.empty())
      return "--local: cannot bind " + o.local->Text() + ": " + why;
  }
  if (o.group) {
    // The group's port is tried on every local address, as the group address itself is not one of
    // this machine's. The remote address is not checked here, since nothing is bound to it.
    if (const std::string why = CheckBindable({"0.0.0.0", o.group->port}); !why.empty())
      return "--group: cannot bind port " + std::to_string(o.group->port) + ": " + why;
  }
  return {};
}

// Calls made through Expect end the start when refused; the results of plain Call are dropped,
// except for the handed-over socket, which is checked by hand. An early return leaves the settings
// already made as they are.
bool StartReceiving(ControlDriver& c, const ReceiverOptions& o, const HostSocket* handOver) {
  // SetBandwidth first: it sets the role that the address methods look at.
  c.Call("SetBandwidth", {I4(o.bandwidth), I4(kReceiverRole)});
  if (o.local && !c.Expect("SetLocalIPAddress", {Utf8Str(o.local->ip), Port(o.local->port)}))
    return false;
  if (handOver != nullptr) {
    // The descriptor travels as the third argument, and the control shows that it took the socket
    // by returning the same number as a VT_I4. For descriptor 7, only a VT_I4 of 7 passes; no
    // result, another type or another number ends the start.
    const auto adopted =
        c.Call("SetRemoteIPAddress", {Utf8Str(o.remote ? o.remote->ip : ""),
                                      Port(o.remote ? o.remote->port : 0), I4(handOver->fd())});
    if (!adopted || adopted->vt != VT_I4 || adopted->lVal != handOver->fd()) {
      c.console().Say("SetRemoteIPAddress did not take the receive socket");
      return false;
    }
  } else if (o.remote) {
    c.Call("SetRemoteIPAddress", {Utf8Str(o.remote->ip), Port(o.remote->port), I4(0)});
  }
  if (o.group && !c.Expect("SetMulticastIPAddress", {Utf8Str(o.group->ip), Port(o.group->port)}))
    return false;
  c.Call("SetVideoOutFormat", {Utf8Str(o.size.name)});
  // Without --language no call is made, and the control keeps the language it has.
  if (o.language && !c.SetLanguage(static_cast<int>(*o.language))) return false;
  if (!c.Expect("RecvVideo")) return false;
  if (o.remote && handOver == nullptr) {
    // The process's send destination is set in the sending role. Named with the remote port
    // the receiver gave, and with the receive socket now open, the call also makes that
    // socket the send socket, so KeepAlivePackets leave from the port video arrives on.
    c.Call("SetBandwidth", {I4(o.bandwidth), I4(kSenderRole)});
    c.Call("SetRemoteIPAddress", {Utf8Str(o.remote->ip), Port(o.remote->port), I4(0)});
    // Back to the receiving role, so that later calls on the control do not find it set up as a
    // sender.
    c.Call("SetBandwidth", {I4(o.bandwidth), I4(kReceiverRole)});
  }
  return true;
}

void StopReceiving(ControlDriver& c) {
  c.Expect("StopRecv");
}

ReceiveCounters ReceiveCounters::Now() {
  const platform::SocketCounters c = platform::GetTotalSocketCounters();
  return {c.datagramsReceived, c.bytesReceived};
}

// The operand must be the earlier snapshot: the counts are unsigned, so the wrong order wraps to a
// huge number. 120 datagrams now less 90 before gives 30.
ReceiveCounters ReceiveCounters::operator-(const ReceiveCounters& e) const {
  return {datagrams - e.datagrams, bytes - e.bytes};
}

std::string ReceiveProgress(const ReceiveCounters& total, const ReceiveCounters& sinceLast,
                            double secondsSinceLast, const LatencyMeter& meter) {
  const LatencyFigures latency = meter.Figures();
  // The dash stays until the meter has a first latency; a median of nothing would read as a real 0
  // ms.
  char p50[32] = "-";
  if (latency.count > 0) std::snprintf(p50, sizeof p50, "%.0f ms", latency.p50);
  char line[200];
  // Only the rate uses sinceLast; the datagrams and frames are running totals, so a stalled stream
  // shows as a rate near zero beside counts that stand still.
  std::snprintf(line, sizeof line, "datagrams %llu frames %llu %.1f kbit/s latency p50 %s",
                static_cast<unsigned long long>(total.datagrams),
                static_cast<unsigned long long>(meter.FramesDrawn()),
                Kbps(sinceLast.bytes, secondsSinceLast), p50);
  return line;
}

Json ReceiverSummary(const ReceiveCounters& received, const LatencyMeter& meter, double seconds,
                     const ReceiverOptions& o) {
  Json j;
  j["datagrams_received"] = received.datagrams;
  j["bytes_received"] = received.bytes;
  j["frames_drawn"] = meter.FramesDrawn();
  j["frames_drawn_full_screen"] = meter.FramesDrawnIntoViews();
  // Rounded to whole milliseconds: 12.34567 becomes 12.346.
  j["seconds"] = std::round(seconds * 1000.0) / 1000.0;
  j["latency_ms"] = LatencyJson(meter.Figures());
  j["frames_without_barcode"] = meter.FramesWithoutBarcode();
  j["local"] = EndpointJson(o.local);
  j["remote"] = EndpointJson(o.remote);
  j["group"] = EndpointJson(o.group);
  j["size"] = o.size.name;
  return j;
}

}  // namespace host
