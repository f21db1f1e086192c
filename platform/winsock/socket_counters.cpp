/*
 * Keeps datagram and byte counts per socket number and for the whole process behind one mutex.
 * Each counting call raises both records under a single lock, and the getters hand out copies, so
 * no caller holds a reference into the map.
 */
#include "platform/winsock/socket_counters.h"

#include <mutex>
#include <unordered_map>

namespace platform {

namespace {

struct Registry {
  std::mutex mutex;
  std::unordered_map<SOCKET, SocketCounters> perSocket;
  SocketCounters total;
};

Registry& TheRegistry() {
  static Registry* registry = new Registry;  // never destroyed: sends may run at exit
  return *registry;
}

}  // namespace

SocketCounters GetSocketCounters(SOCKET s) {
  Registry& r = TheRegistry();
  std::lock_guard lock(r.mutex);
  // A lookup with find gives zeros for an unknown socket without adding an entry.
  auto it = r.perSocket.find(s);
  return it == r.perSocket.end() ? SocketCounters{} : it->second;
}

SocketCounters GetTotalSocketCounters() {
  Registry& r = TheRegistry();
  std::lock_guard lock(r.mutex);
  return r.total;
}

void ResetSocketCounters(SOCKET s) {
  Registry& r = TheRegistry();
  std::lock_guard lock(r.mutex);
  // The total is left alone, so it still includes what was counted before the reset.
  r.perSocket[s] = SocketCounters{};
}

void CountSent(SOCKET s, uint64_t bytes) {
  Registry& r = TheRegistry();
  std::lock_guard lock(r.mutex);
  // Creates a zeroed record on first use, so a socket that was never reset is counted too.
  SocketCounters& c = r.perSocket[s];
  ++c.datagramsSent;
  c.bytesSent += bytes;
  ++r.total.datagramsSent;
  r.total.bytesSent += bytes;
}

void CountReceived(SOCKET s, uint64_t bytes) {
  Registry& r = TheRegistry();
  std::lock_guard lock(r.mutex);
  SocketCounters& c = r.perSocket[s];
  ++c.datagramsReceived;
  c.bytesReceived += bytes;
  ++r.total.datagramsReceived;
  r.total.bytesReceived += bytes;
}

}  // namespace platform
