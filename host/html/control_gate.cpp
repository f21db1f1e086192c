/*
 * Follows what a page's controls are doing and decides from that which calls must first be put to
 * PagePermissions. Before reads this state and may answer in the control's place; After, run once
 * a call has been made, updates it, so a refused call leaves no trace. Roles, local addresses and
 * flags belong to one control, while the destination, role ports and sockets are shared by all. A
 * number is good from Added to Released; calls with an unknown one pass unwatched.
 */
#include "host/html/control_gate.h"

#include <arpa/inet.h>
#include <strings.h>

#include <cstring>

#include "platform/com/bstr.h"
#include "platform/com/variant_makers.h"
#include "platform/win/codepage.h"

namespace host::html {
namespace {

// A string_view need not end in a zero, so the lengths are compared first. INITCAPTURE is watched
// just as InitCapture is.
bool Is(std::string_view method, const char* name) {
  return method.size() == std::strlen(name) && strncasecmp(method.data(), name, method.size()) == 0;
}

// The argument as the method takes it; none when it does not convert (the call then
// fails by itself).
std::optional<long> Long(std::span<const VARIANT> args, size_t i) {
  if (i >= args.size()) return std::nullopt;
  VARIANT v;
  VariantInit(&v);
  if (FAILED(VariantChangeType(&v, &args[i], 0, VT_I4))) return std::nullopt;
  return v.lVal;
}

// A short as the control's dispatch takes it: 40000 and -25536 are the same 16 bits.
std::optional<uint16_t> Port(std::span<const VARIANT> args, size_t i) {
  const std::optional<long> value = Long(args, i);
  // The range spans both the signed and the unsigned reading of 16 bits; 65536 and -32769 give
  // none.
  if (!value || *value < -32768 || *value > 65535) return std::nullopt;
  return static_cast<uint16_t>(*value);
}

std::optional<std::string> Text(std::span<const VARIANT> args, size_t i) {
  if (i >= args.size()) return std::nullopt;
  VARIANT v;
  VariantInit(&v);
  if (FAILED(VariantChangeType(&v, &args[i], 0, VT_BSTR))) return std::nullopt;
  std::string text = platform::Utf16ToUtf8(platform::BstrView(v.bstrVal));
  VariantClear(&v);
  // The control takes the text up to its first zero.
  if (const size_t zero = text.find('\0'); zero != std::string::npos) text.resize(zero);
  return text;
}

// What the control's inet_addr makes of the text, in host order.
uint32_t AddressOf(const std::string& ip) {
  // inet_addr also reads short forms: "127.1" gives 0x7F000001. Text it cannot read gives
  // INADDR_NONE.
  return ntohl(inet_addr(ip.c_str()));
}

bool IsGroup(uint32_t hostOrder) {
  return (hostOrder >> 28) == 0xE;
}

}  // namespace

ControlGate::ControlGate(PagePermissions& permissions, const Console& console,
                         std::function<void(bool)> camera)
    : permissions_(permissions), console_(console), camera_(std::move(camera)) {}

int ControlGate::Added() {
  recvSocket_.reset();
  // Numbers are not used again, so a late call for a released control finds no other control's
  // state.
  const int number = next_++;
  controls_[number] = Control{};
  return number;
}

// An ordinary local address is asked about as 0, so only the port matters; a group is named in the
// request.
bool ControlGate::AllowListening(const Endpoint& at) {
  const uint32_t address = AddressOf(at.ip);
  PageRequest request{PageRequest::Kind::kListen, IsGroup(address) ? address : 0, at.port};
  return Allow(request);
}

bool ControlGate::AllowSending() {
  if (!destination_) return true;
  const uint32_t address = AddressOf(destination_->ip);
  // Text that is no address sends nowhere: the sockets refuse what was not granted.
  if (address == INADDR_NONE || address == 0) return true;
  return Allow({PageRequest::Kind::kSend, address, destination_->port});
}

bool ControlGate::Before(int number, std::string_view method, std::span<const VARIANT> args,
                         VARIANT* refusal) {
  namespace v = platform::variants;
  const auto it = controls_.find(number);
  if (it == controls_.end()) return true;
  Control& c = it->second;
  if (Is(method, "InitCapture")) {
    // A control that already captures is not asked about again.
    if (c.capture || Allow({PageRequest::Kind::kCamera, 0, 0})) return true;
    *refusal = v::Bool(false);
    return false;
  }
  if (Is(method, "SendVideo")) {
    bool anySending = false;
    // Sending is one state for the whole process, so the flags of all controls count, not just
    // this one's.
    for (const auto& [n, other] : controls_) anySending = anySending || other.sending;
    // Not connected, or already sending: the control answers by itself.
    if (!c.capture || anySending) return true;
    bool allowed = AllowSending();
    // Only the first SendVideo binds the send socket; once it exists, this control's local address
    // changes nothing.
    if (allowed && !sendSocket_ && IsGroup(AddressOf(c.sendLocal.ip)))
      allowed = AllowListening(c.sendLocal);  // the send socket would join that group
    if (allowed) return true;
    *refusal = v::Bool(false);
    return false;
  }
  if (Is(method, "RecvVideo")) {
    if (c.receiving) return true;
    // An existing receive socket keeps its binding, so that address is asked about, not the one
    // this control was given later.
    bool allowed = AllowListening(recvSocket_ ? *recvSocket_ : c.recvLocal);
    if (allowed && c.group) allowed = AllowListening(*c.group);
    if (allowed) return true;
    *refusal = v::Bool(false);
    return false;
  }
  if (Is(method, "SetRemoteIPAddress")) {
    // 0 and -1 pass as "no socket"; any other number, such as 7, is refused without asking the
    // person.
    const std::optional<long> handed = Long(args, 2);
    if (handed && *handed != 0 && *handed != -1) {
      console_.Say("SetRemoteIPAddress: a page cannot hand the control a socket (%ld); refused",
                   *handed);
      *refusal = v::I4(-1);
      return false;
    }
    bool flowing = false;
    for (const auto& [n, other] : controls_) flowing = flowing || other.sending || other.receiving;
    const auto ip = Text(args, 0);
    const auto port = Port(args, 1);
    // Only role 1 sets the destination. While nothing flows the question waits for SendVideo.
    if (c.role != 1 || !flowing || !ip || !port) return true;
    // The video and keep-alives in flight would turn to the new destination.
    const std::optional<Endpoint> was = destination_;
    // AllowSending reads destination_, so the new one stands there for the question only. After
    // stores it once the control has taken the call.
    destination_ = Endpoint{*ip, *port};
    const bool allowed = AllowSending();
    destination_ = was;
    if (allowed) return true;
    *refusal = v::I4(-1);
    return false;
  }
  return true;
}

// camera_ hears only the first start and the last stop: as two controls start and end, the count
// goes 1, 2, 1, 0 and it is told at the first 1 and at 0. The early return keeps a repeated change
// from counting twice.
void ControlGate::CaptureChanged(Control& c, bool on) {
  if (c.capture == on) return;
  c.capture = on;
  capturing_ += on ? 1 : -1;
  if (camera_ && ((on && capturing_ == 1) || (!on && capturing_ == 0))) camera_(on);
}

void ControlGate::After(int number, std::string_view method, std::span<const VARIANT> args,
                        const VARIANT& result) {
  const auto it = controls_.find(number);
  if (it == controls_.end()) return;
  Control& c = it->second;
  // Only a true VT_BOOL is success. SetBandwidth and SetRemoteIPAddress are followed whatever they
  // return.
  const bool ok = result.vt == VT_BOOL && result.boolVal != VARIANT_FALSE;
  if (Is(method, "SetBandwidth")) {
    if (const auto role = Long(args, 1)) c.role = *role;
  } else if (Is(method, "SetLocalIPAddress")) {
    const auto ip = Text(args, 0);
    const auto port = Port(args, 1);
    // Role 2 sets the receiving address; any other role, also the 0 before SetBandwidth, the
    // sending one.
    if (!ok || !ip || !port) return;
    (c.role == 2 ? c.recvLocal : c.sendLocal) = Endpoint{*ip, *port};
  } else if (Is(method, "SetRemoteIPAddress")) {
    const auto ip = Text(args, 0);
    const auto port = Port(args, 1);
    if (!ip || !port) return;
    if (c.role == 1) {
      destination_ = Endpoint{*ip, *port};
      sendRolePort_ = *port;
      // Equal role ports make both directions share one socket: with 5000 set for role 2 and then
      // for role 1, an existing receive socket is the send socket too.
      if (sendRolePort_ == recvRolePort_ && recvSocket_) sendSocket_ = recvSocket_;
    } else if (c.role == 2) {
      recvRolePort_ = *port;
      if (sendRolePort_ == recvRolePort_ && sendSocket_) recvSocket_ = sendSocket_;
    }
  } else if (Is(method, "SetMulticastIPAddress")) {
    const auto ip = Text(args, 0);
    const auto port = Port(args, 1);
    if (ok && ip && port) c.group = Endpoint{*ip, *port};
  } else if (Is(method, "InitCapture")) {
    if (ok) CaptureChanged(c, true);
  } else if (Is(method, "CloseCapture")) {
    if (ok) {
      c.sending = false;
      CaptureChanged(c, false);
    }
  } else if (Is(method, "SendVideo")) {
    if (ok && c.capture) {
      bool anySending = false;
      for (const auto& [n, other] : controls_) anySending = anySending || other.sending;
      if (!anySending) c.sending = true;
      // The first address used stays on record, as the socket is not bound anew by later sends.
      if (!sendSocket_) sendSocket_ = c.sendLocal;
    }
  } else if (Is(method, "StopSend")) {
    if (ok) {
      for (auto& [n, other] : controls_) other.sending = false;
    }
  } else if (Is(method, "RecvVideo")) {
    if (ok) {
      c.receiving = true;
      if (!recvSocket_) recvSocket_ = c.recvLocal;
    }
  } else if (Is(method, "StopRecv")) {
    if (ok) c.receiving = false;
  }
}

void ControlGate::Released(int number) {
  const auto it = controls_.find(number);
  if (it == controls_.end()) return;
  // Before the erase, so the count drops and the last capturing control turns the camera notice
  // off.
  CaptureChanged(it->second, false);
  controls_.erase(it);
}

}  // namespace host::html
