/*
 * Holds one optional set of socket limits for the whole process and answers whether a destination,
 * a group or a multicast scope fits it. One mutex guards the limits and the refusal counters, so a
 * query sees either the old set or the new one, never a mix. Clearing the limits does not reset
 * the counters.
 */
#include "platform/winsock/socket_limits.h"

#include <algorithm>
#include <mutex>
#include <optional>

namespace platform {
namespace {

struct Limited {
  std::mutex mutex;
  std::optional<SocketLimits> limits;  // guarded by mutex
  SocketLimitCounters counters;        // guarded by mutex
};

// The local static is built on first use, and C++ makes that initialisation thread-safe.
Limited& State() {
  static Limited state;
  return state;
}

}  // namespace

void LimitSockets(const SocketLimits& limits) {
  Limited& s = State();
  std::lock_guard lock(s.mutex);
  s.limits = limits;
}

void ClearSocketLimits() {
  Limited& s = State();
  std::lock_guard lock(s.mutex);
  s.limits.reset();
}

SocketLimitCounters GetSocketLimitCounters() {
  Limited& s = State();
  std::lock_guard lock(s.mutex);
  return s.counters;
}

bool MaySendTo(const sockaddr_in& to) {
  Limited& s = State();
  std::lock_guard lock(s.mutex);
  if (!s.limits) return true;
  const SocketEndpoint wanted{ntohl(to.sin_addr.s_addr), ntohs(to.sin_port)};
  const auto& allowed = s.limits->destinations;
  // SocketEndpoint carries no address family, so it is checked here; address and port must both
  // match an entry.
  if (to.sin_family == AF_INET &&
      std::find(allowed.begin(), allowed.end(), wanted) != allowed.end())
    return true;
  ++s.counters.datagramsRefused;
  return false;
}

bool MayJoin(const sockaddr_in& group) {
  Limited& s = State();
  std::lock_guard lock(s.mutex);
  if (!s.limits) return true;
  const auto& allowed = s.limits->groups;
  if (std::find(allowed.begin(), allowed.end(), ntohl(group.sin_addr.s_addr)) != allowed.end())
    return true;
  ++s.counters.joinsRefused;
  return false;
}

int AllowedMulticastScope(int scope) {
  Limited& s = State();
  std::lock_guard lock(s.mutex);
  // With a limit of 1, a request for 32 returns 1 and is counted, while 0 or 1 comes back
  // unchanged.
  if (!s.limits || scope <= s.limits->maxMulticastScope) return scope;
  ++s.counters.scopesLowered;
  return s.limits->maxMulticastScope;
}

}  // namespace platform
