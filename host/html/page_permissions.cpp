#include "host/html/page_permissions.h"

#include <arpa/inet.h>

#include <algorithm>
#include <charconv>

#include "platform/winsock/socket_limits.h"

namespace host::html {
namespace {

std::string Dotted(uint32_t hostOrder) {
  in_addr a{htonl(hostOrder)};
  char text[INET_ADDRSTRLEN] = {};
  inet_ntop(AF_INET, &a, text, sizeof text);
  return text;
}

bool IsGroup(uint32_t hostOrder) {
  return (hostOrder >> 28) == 0xE;
}

bool ParsePort(std::string_view text, uint16_t* port, bool zeroAllowed) {
  unsigned value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || value > 65535 ||
      (value == 0 && !zeroAllowed))
    return false;
  *port = static_cast<uint16_t>(value);
  return true;
}

bool ParseAddress(const std::string& text, uint32_t* hostOrder) {
  in_addr a{};
  if (inet_pton(AF_INET, text.c_str(), &a) != 1) return false;
  *hostOrder = ntohl(a.s_addr);
  return true;
}

std::string ParseOne(std::string_view item, PageRequest* request) {
  const std::string text(item);
  if (text == "camera") {
    request->kind = PageRequest::Kind::kCamera;
    return {};
  }
  const size_t equals = text.find('=');
  const std::string key = text.substr(0, equals);
  const std::string value = equals == std::string::npos ? "" : text.substr(equals + 1);
  const size_t colon = value.rfind(':');
  if (key == "send") {
    request->kind = PageRequest::Kind::kSend;
    if (colon == std::string::npos || !ParseAddress(value.substr(0, colon), &request->address) ||
        !ParsePort(std::string_view(value).substr(colon + 1), &request->port, false))
      return "'" + text + "': send= takes an IPv4 address and a port, as send=10.0.0.5:6000";
    return {};
  }
  if (key == "recv") {
    request->kind = PageRequest::Kind::kListen;
    if (colon == std::string::npos) {
      if (!ParsePort(value, &request->port, true))
        return "'" + text + "': recv= takes a port, as recv=6000, or a group and a port";
      return {};
    }
    if (!ParseAddress(value.substr(0, colon), &request->address) || !IsGroup(request->address) ||
        !ParsePort(std::string_view(value).substr(colon + 1), &request->port, true))
      return "'" + text +
             "': recv= takes a port, or a multicast group and a port, as "
             "recv=239.1.2.3:5000";
    return {};
  }
  return "'" + text + "' is not camera, send=HOST:PORT or recv=PORT";
}

}  // namespace

std::string PageRequest::Grant() const {
  switch (kind) {
    case Kind::kCamera:
      return "camera";
    case Kind::kSend:
      return "send=" + Dotted(address) + ":" + std::to_string(port);
    case Kind::kListen:
      return address == 0 ? "recv=" + std::to_string(port)
                          : "recv=" + Dotted(address) + ":" + std::to_string(port);
  }
  return {};
}

std::string PageRequest::Question() const {
  switch (kind) {
    case Kind::kCamera:
      return "This page wants to use your camera.";
    case Kind::kSend:
      return "This page wants to send your camera's video to " + Dotted(address) + ":" +
             std::to_string(port) + (IsGroup(address) ? " (a multicast group)." : ".");
    case Kind::kListen:
      return address == 0 ? "This page wants to receive video on port " + std::to_string(port) +
                                " of every network interface."
                          : "This page wants to join the multicast group " + Dotted(address) +
                                " and receive video on port " + std::to_string(port) + ".";
  }
  return {};
}

std::string ParseGrants(const std::string& text, std::vector<PageRequest>* grants) {
  size_t start = 0;
  while (start <= text.size()) {
    const size_t comma = text.find(',', start);
    const std::string_view item =
        std::string_view(text).substr(start, comma == std::string::npos ? comma : comma - start);
    if (item.empty()) return "an empty item in '" + text + "'";
    PageRequest request;
    if (std::string why = ParseOne(item, &request); !why.empty()) return why;
    if (std::find(grants->begin(), grants->end(), request) == grants->end())
      grants->push_back(request);
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return {};
}

PagePermissions::PagePermissions(std::vector<PageRequest> granted, bool trust,
                                 std::function<bool(const std::string&)> ask,
                                 const Console& console)
    : trust_(trust), ask_(std::move(ask)), console_(console), granted_(std::move(granted)) {
  std::lock_guard lock(mutex_);
  if (!trust_) LimitSockets();
}

PagePermissions::~PagePermissions() {
  if (!trust_) platform::ClearSocketLimits();
}

void PagePermissions::LimitSockets() const {
  platform::SocketLimits limits;
  for (const PageRequest& r : granted_) {
    if (r.kind == PageRequest::Kind::kSend) limits.destinations.push_back({r.address, r.port});
    if (r.kind == PageRequest::Kind::kListen && r.address != 0) limits.groups.push_back(r.address);
  }
  limits.maxMulticastScope = 1;
  platform::LimitSockets(limits);
}

bool PagePermissions::Allow(const PageRequest& request) {
  {
    std::lock_guard lock(mutex_);
    if (std::find(asked_.begin(), asked_.end(), request) == asked_.end()) asked_.push_back(request);
    if (trust_) {
      if (std::find(granted_.begin(), granted_.end(), request) == granted_.end())
        granted_.push_back(request);
      return true;
    }
    if (std::find(granted_.begin(), granted_.end(), request) != granted_.end()) return true;
    if (std::find(refused_.begin(), refused_.end(), request) != refused_.end()) return false;
  }
  // The dialog runs a loop of its own; nothing is held meanwhile.
  const bool allowed = ask_ && ask_(request.Question());
  std::lock_guard lock(mutex_);
  if (allowed) {
    granted_.push_back(request);
    LimitSockets();
    console_.Say("the page may now %s", request.Grant().c_str());
  } else {
    refused_.push_back(request);
    if (ask_) {
      console_.Say("refused, as the person chose: %s", request.Question().c_str());
    } else {
      console_.Say("refused: %s (--allow %s grants it)", request.Question().c_str(),
                   request.Grant().c_str());
    }
  }
  return allowed;
}

std::vector<std::string> PagePermissions::Asked() const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> out;
  for (const PageRequest& r : asked_) out.push_back(r.Grant());
  return out;
}

std::vector<std::string> PagePermissions::Granted() const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> out;
  for (const PageRequest& r : asked_) {
    if (std::find(granted_.begin(), granted_.end(), r) != granted_.end()) out.push_back(r.Grant());
  }
  return out;
}

}  // namespace host::html
