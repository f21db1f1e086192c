/*
 * Receives UDP datagrams on one socket, lets an Impairer decide what becomes of them, and sends
 * the results from a second socket. The constructor opens both sockets and Run loops on one
 * thread: send what is due, sleep in poll until the next deadline or arrival, then drain the
 * listening socket. What the Impairer puts out passes through a queue ordered by due time, so a
 * delay never blocks reading. Nothing is read from the sending socket, so traffic flows one way.
 */
#include "tools/udp_impair/relay.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>
#include <queue>
#include <vector>

namespace faults {
namespace {

int64_t NowUs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  // Whole microseconds: 2 s and 5999 ns give 2000005.
  return static_cast<int64_t>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

// Room for bursts of large key frames: the kernel drops what does not fit, and a loss the
// relay did not choose would spoil the figures. FORCE passes rmem_max where allowed.
void LargeBuffers(int fd) {
  const int size = 8 << 20;
  if (setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &size, sizeof size) != 0)
    setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
  if (setsockopt(fd, SOL_SOCKET, SO_SNDBUFFORCE, &size, sizeof size) != 0)
    setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
}

struct LaterFirst {
  bool operator()(const Outgoing& a, const Outgoing& b) const {
    // priority_queue keeps its greatest element on top, so the comparison is reversed to put the
    // earliest there. Equal due times fall back to order: with 7 and 3 both due at 100, 3 leaves
    // first.
    return a.dueUs != b.dueUs ? a.dueUs > b.dueUs : a.order > b.order;
  }
};

// Held datagrams go out anyway once the stream has paused this long: a stream that ends
// must not keep its last datagrams forever.
constexpr int64_t kIdleReleaseUs = 200000;

}  // namespace

Relay::Relay(const Options& options) : options_(options) {
  listenFd_ = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  // Left blocking, unlike the listening socket, so a full send buffer makes sendto wait instead of
  // failing.
  sendFd_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (listenFd_ < 0 || sendFd_ < 0) {
    error_ = std::string("socket: ") + std::strerror(errno);
    return;
  }
  LargeBuffers(listenFd_);
  LargeBuffers(sendFd_);
  if (bind(listenFd_, reinterpret_cast<const sockaddr*>(&options_.listen),
           sizeof options_.listen) != 0) {
    error_ = std::string("cannot listen there: ") + std::strerror(errno);
    close(listenFd_);
    // Makes Ready() false and keeps the destructor from closing the descriptor a second time.
    listenFd_ = -1;
  }
}

Relay::~Relay() {
  if (listenFd_ >= 0) close(listenFd_);
  if (sendFd_ >= 0) close(sendFd_);
}

std::string Relay::ListeningAddress() const {
  sockaddr_in a{};
  socklen_t len = sizeof a;
  if (listenFd_ < 0 || getsockname(listenFd_, reinterpret_cast<sockaddr*>(&a), &len) != 0)
    return "";
  char ip[INET_ADDRSTRLEN] = {};
  inet_ntop(AF_INET, &a.sin_addr, ip, sizeof ip);
  return std::string(ip) + ":" + std::to_string(ntohs(a.sin_port));
}

RelayCounts Relay::Run(int stopFd, std::FILE* events) {
  Impairer impairer(options_.impair, options_.seed);
  RelayCounts counts;
  std::priority_queue<Outgoing, std::vector<Outgoing>, LaterFirst> pending;
  std::vector<Outgoing> out;
  std::vector<uint8_t> buffer(65536);
  const int64_t start = NowUs();
  // Zero or negative seconds means no time limit; 1.5 becomes 1500000 microseconds after start.
  const int64_t end =
      options_.seconds > 0 ? start + static_cast<int64_t>(options_.seconds * 1e6) : INT64_MAX;
  int64_t lastArrival = start;

  auto send = [&](const Outgoing& d) {
    const ssize_t n = sendto(sendFd_, d.bytes.data(), d.bytes.size(), 0,
                             reinterpret_cast<const sockaddr*>(&options_.to), sizeof options_.to);
    if (n == static_cast<ssize_t>(d.bytes.size())) {
      ++counts.forwarded;
      counts.bytesForwarded += d.bytes.size();
    } else {
      ++counts.sendFailures;
    }
  };
  auto writeEvents = [&] {
    if (events != nullptr) {
      for (const auto& e : impairer.events())
        std::fprintf(events, "%lld %s %llu %zu\n", static_cast<long long>(e.atUs / 1000),
                     EventName(e.kind), static_cast<unsigned long long>(e.index), e.length);
      std::fflush(events);
    }
    // Cleared even when no file is written, or the list would grow for the whole run.
    impairer.ClearEvents();
  };
  auto queue = [&] {
    for (auto& d : out) pending.push(std::move(d));
    out.clear();
  };

  for (;;) {
    int64_t now = NowUs();
    while (!pending.empty() && pending.top().dueUs <= now) {
      send(pending.top());
      pending.pop();
    }
    if (impairer.Holding() && now - lastArrival >= kIdleReleaseUs) {
      impairer.Release(now, &out);
      queue();
      // Back to the top, so released datagrams already due go out before the end check and the
      // next sleep.
      continue;
    }
    if (now >= end) break;

    int64_t wakeUs = std::min<int64_t>(end, now + 1000000);
    if (!pending.empty()) wakeUs = std::min(wakeUs, pending.top().dueUs);
    if (impairer.Holding()) wakeUs = std::min(wakeUs, lastArrival + kIdleReleaseUs);
    // Rounded up to whole milliseconds: 1500 µs waits 2 ms. Rounding down would wake early and
    // spin with a zero timeout until the deadline.
    const int timeoutMs = static_cast<int>(std::max<int64_t>(0, (wakeUs - now + 999) / 1000));
    pollfd fds[2] = {{listenFd_, POLLIN, 0}, {stopFd, POLLIN, 0}};
    const int ready = poll(fds, stopFd >= 0 ? 2 : 1, timeoutMs);
    if (ready < 0 && errno != EINTR) break;
    if (stopFd >= 0 && (fds[1].revents & POLLIN) != 0) break;
    if (ready <= 0 || (fds[0].revents & POLLIN) == 0) continue;

    // Everything waiting, each stamped with its own arrival time.
    for (;;) {
      // MSG_TRUNC returns the datagram's real length even if it exceeds the buffer, hence the
      // clamp below. Zero is a valid empty datagram, not an end of stream.
      const ssize_t n = recv(listenFd_, buffer.data(), buffer.size(), MSG_TRUNC);
      if (n < 0) {
        if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) ++counts.receiveFailures;
        break;
      }
      now = NowUs();
      lastArrival = now;
      const size_t len = std::min(static_cast<size_t>(n), buffer.size());
      impairer.Arrive(std::span<const uint8_t>(buffer.data(), len), now, &out);
      queue();
      // Due now: out at once, so that a datagram is not kept behind a long read.
      while (!pending.empty() && pending.top().dueUs <= now) {
        send(pending.top());
        pending.pop();
      }
    }
    writeEvents();
  }

  // What is still on its way goes out before the counts are told.
  impairer.Release(NowUs(), &out);
  queue();
  // Due times are no longer waited for, but they still decide the sending order.
  while (!pending.empty()) {
    send(pending.top());
    pending.pop();
  }
  writeEvents();
  counts.impair = impairer.counts();
  return counts;
}

}  // namespace faults
