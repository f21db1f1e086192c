// udp-impair as a program on real loopback sockets: each impairment does what it says, a
// seeded run repeats exactly, bad options are refused.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>

#include "tests/faults/relay_process.h"
#include "tests/net/loopback_socket.h"

namespace faults::test {
namespace {

using net::test::Datagram;
using net::test::LoopbackSocket;
using Clock = std::chrono::steady_clock;

constexpr uint32_t kCount = 400;

// Datagram i: its number (4 bytes, big-endian), then a filler that depends on it; 8 to 307
// bytes.
Datagram Numbered(uint32_t i) {
  // At least 8 bytes, so the number always fits: i = 0 gives 8, i = 1 gives 45, i = 9 gives 8 +
  // 333 % 300 = 41. The filler wraps at 256, and its first four bytes are then overwritten by the
  // number.
  Datagram d(8 + (i * 37) % 300);
  for (size_t k = 0; k < d.size(); ++k) d[k] = static_cast<uint8_t>(i * 7 + k);
  d[0] = static_cast<uint8_t>(i >> 24);
  d[1] = static_cast<uint8_t>(i >> 16);
  d[2] = static_cast<uint8_t>(i >> 8);
  d[3] = static_cast<uint8_t>(i);
  return d;
}

// Undoes the first four bytes of Numbered; d must hold at least 4 bytes, so the truncation test
// goes by position and not by number.
uint32_t NumberOf(const Datagram& d) {
  return static_cast<uint32_t>(d[0]) << 24 | static_cast<uint32_t>(d[1]) << 16 |
         static_cast<uint32_t>(d[2]) << 8 | d[3];
}

// Collects what arrives at a socket on a thread of its own.
class Collector {
 public:
  Collector() : thread_([this] { Loop(); }) {}
  ~Collector() {
    done_ = true;
    thread_.join();
  }
  uint16_t Port() const { return socket_.Port(); }
  // Waits until nothing has arrived for quietMs (at most 60 s in all).
  void WaitQuiet(int quietMs) {
    // last_ starts at the construction, so with no datagram at all the quiet time counts from
    // there. At the deadline it returns just the same, without telling the caller.
    const auto deadline = Clock::now() + std::chrono::seconds(60);
    while (Clock::now() < deadline) {
      {
        std::lock_guard lock(mutex_);
        if (Clock::now() - last_ > std::chrono::milliseconds(quietMs)) return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  std::vector<Datagram> Got() {
    std::lock_guard lock(mutex_);
    return got_;
  }
  // Entry k belongs to entry k of Got(). The two are copied under separate locks, so call them
  // once the traffic has stopped if they are to match in length.
  std::vector<Clock::time_point> Times() {
    std::lock_guard lock(mutex_);
    return times_;
  }

 private:
  void Loop() {
    while (!done_) {
      auto d = socket_.Receive(50);
      if (!d) continue;
      std::lock_guard lock(mutex_);
      last_ = Clock::now();
      got_.push_back(std::move(*d));
      times_.push_back(last_);
    }
  }
  LoopbackSocket socket_;
  std::mutex mutex_;
  std::vector<Datagram> got_;
  std::vector<Clock::time_point> times_;
  Clock::time_point last_ = Clock::now();
  std::atomic<bool> done_{false};
  // Declared last: members are built in this order, and Loop uses all the others from its first
  // moment.
  std::thread thread_;
};

struct Trial {
  std::vector<Datagram> got;
  nlohmann::json counts;
  std::string events;
};

// Sends kCount numbered datagrams through a relay with these arguments, a few at a time so
// that no socket buffer overflows, and collects what comes out.
Trial Relay(std::vector<std::string> args, bool withEvents = false) {
  Trial t;
  Collector collector;
  char dir[] = "/tmp/udp-impair-events-XXXXXX";
  std::string events;
  if (withEvents && mkdtemp(dir) != nullptr) {
    events = std::string(dir) + "/events";
    args.push_back("--events");
    args.push_back(events);
  }
  RelayProcess relay(collector.Port(), args);
  EXPECT_TRUE(relay.Started());
  if (!relay.Started()) return t;
  LoopbackSocket sender;
  for (uint32_t i = 0; i < kCount; ++i) {
    EXPECT_TRUE(sender.SendTo(relay.Port(), Numbered(i)));
    if (i % 20 == 19) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  // Held datagrams go out after 200 ms without traffic; then the relay has nothing left.
  collector.WaitQuiet(600);
  auto counts = relay.Finish();
  EXPECT_EQ(relay.ExitStatus(), 0);
  EXPECT_TRUE(counts.has_value());
  if (counts) t.counts = *counts;
  collector.WaitQuiet(200);
  t.got = collector.Got();
  if (!events.empty()) {
    std::ifstream in(events);
    std::stringstream s;
    s << in.rdbuf();
    t.events = s.str();
    unlink(events.c_str());
    rmdir(dir);
  }
  return t;
}

// The type of the default decides the type returned, hence uint64_t{0}; a counter missing from the
// JSON reads as 0.
uint64_t Count(const Trial& t, const char* name) {
  return t.counts.value(name, uint64_t{0});
}

TEST(FaultsRelayTest, ForwardsEveryDatagramUnchangedWithoutImpairments) {
  const Trial t = Relay({});
  ASSERT_EQ(t.got.size(), kCount);
  for (uint32_t i = 0; i < kCount; ++i) EXPECT_EQ(t.got[i], Numbered(i)) << i;
  EXPECT_EQ(Count(t, "received"), kCount);
  EXPECT_EQ(Count(t, "forwarded"), kCount);
  for (const char* kind : {"lost", "duplicated", "reordered", "truncated", "flipped"})
    EXPECT_EQ(Count(t, kind), 0u) << kind;
}

TEST(FaultsRelayTest, SeededRunsRepeatExactly) {
  const std::vector<std::string> args = {"--loss", "0.1",        "--dup", "0.1",    "--reorder",
                                         "0.1:2",  "--truncate", "0.1",   "--flip", "0.1"};
  auto seeded = [&](const char* seed) {
    auto a = args;
    a.push_back("--seed");
    a.push_back(seed);
    return Relay(a);
  };
  const Trial first = seeded("42");
  const Trial again = seeded("42");
  const Trial other = seeded("43");
  EXPECT_GT(Count(first, "lost"), 0u);
  EXPECT_EQ(first.got, again.got);
  EXPECT_EQ(first.counts, again.counts);
  EXPECT_NE(first.got, other.got);
}

TEST(FaultsRelayTest, LossDropsDatagramsAndTellsWhich) {
  const Trial t = Relay({"--loss", "0.2", "--seed", "7"}, true);
  const uint64_t lost = Count(t, "lost");
  // About 80 of 400 are expected at 0.2; the bounds let 41 to 119 through. The fixed seed keeps
  // the number the same from run to run.
  EXPECT_GT(lost, kCount / 10);
  EXPECT_LT(lost, kCount * 3 / 10);
  ASSERT_EQ(t.got.size(), kCount - lost);
  std::vector<bool> arrived(kCount, false);
  int64_t previous = -1;
  for (const auto& d : t.got) {
    const uint32_t i = NumberOf(d);
    ASSERT_LT(i, kCount);
    EXPECT_EQ(d, Numbered(i));
    EXPECT_GT(static_cast<int64_t>(i), previous) << "order kept";
    previous = i;
    arrived[i] = true;
  }
  // The event log names exactly the datagrams that did not arrive.
  std::istringstream lines(t.events);
  std::string kind;
  long long at;
  uint64_t index;
  size_t length;
  std::vector<bool> logged(kCount, false);
  while (lines >> at >> kind >> index >> length) {
    EXPECT_EQ(kind, "lost");
    ASSERT_LT(index, kCount);
    EXPECT_EQ(length, Numbered(static_cast<uint32_t>(index)).size());
    logged[index] = true;
  }
  // The two must differ: a datagram both arrived and logged fails, and so does one that is
  // neither.
  for (uint32_t i = 0; i < kCount; ++i) EXPECT_NE(arrived[i], logged[i]) << i;
}

TEST(FaultsRelayTest, BurstsLoseRunsOfTheirLength) {
  const Trial t = Relay({"--loss", "0.1", "--burst", "5", "--seed", "3"});
  const uint64_t bursts = Count(t, "bursts");
  const uint64_t lost = Count(t, "lost");
  EXPECT_GT(bursts, 2u);
  // With 8 bursts, lost may be 36 to 40: seven whole bursts and at least one datagram of the last.
  EXPECT_LE(lost, 5 * bursts);
  EXPECT_GT(lost, 5 * (bursts - 1));  // only a burst at the very end may be cut short
  ASSERT_EQ(t.got.size(), kCount - lost);
  // Every gap is a whole number of bursts (two may follow each other), but for the tail.
  int64_t previous = -1;
  for (const auto& d : t.got) {
    const int64_t i = NumberOf(d);
    // After 9 the arrival of 15 means 10 to 14 were lost, a gap of 5; 20 would mean a gap of 10,
    // two bursts. What is lost after the last arrival makes no gap here.
    if (i - previous > 1) {
      EXPECT_EQ((i - previous - 1) % 5, 0) << "gap before " << i;
    }
    previous = i;
  }
}

TEST(FaultsRelayTest, DuplicatesFollowTheirOriginal) {
  const Trial t = Relay({"--dup", "0.2", "--seed", "5"});
  const uint64_t dup = Count(t, "duplicated");
  EXPECT_GT(dup, 0u);
  ASSERT_EQ(t.got.size(), kCount + dup);
  uint32_t expected = 0;
  uint64_t twice = 0;
  for (size_t k = 0; k < t.got.size(); ++k) {
    ASSERT_EQ(t.got[k], Numbered(expected)) << k;
    // Neighbours are equal only when one is a copy, as the numbers differ. For 0 1 1 2 the pair at
    // k = 1 counts once, k skips the copy, and expected goes on to 2; a third copy would fail the
    // ASSERT above.
    if (k + 1 < t.got.size() && t.got[k + 1] == t.got[k]) {
      ++twice;
      ++k;
    }
    ++expected;
  }
  EXPECT_EQ(expected, kCount);
  EXPECT_EQ(twice, dup);
}

TEST(FaultsRelayTest, ReorderingHoldsADatagramBehindDepthLaterOnes) {
  const Trial t = Relay({"--reorder", "0.1:3", "--seed", "11"});
  ASSERT_EQ(t.got.size(), kCount);
  std::vector<bool> seen(kCount, false);
  uint64_t late = 0;
  for (size_t k = 0; k < t.got.size(); ++k) {
    const uint32_t i = NumberOf(t.got[k]);
    ASSERT_LT(i, kCount);
    EXPECT_FALSE(seen[i]);
    seen[i] = true;
    EXPECT_EQ(t.got[k], Numbered(i));
    // How many with a higher number came out before this one. If 5 is held at depth 3, the order
    // is 6 7 8 5: three for 5, none for 6, 7 and 8.
    const auto overtaken = std::count_if(t.got.begin(), t.got.begin() + static_cast<long>(k),
                                         [&](const Datagram& d) { return NumberOf(d) > i; });
    if (overtaken > 0) ++late;
    // Near the end fewer than three came after it: it went out when the stream paused.
    if (i + 10 < kCount) {
      EXPECT_TRUE(overtaken == 0 || overtaken == 3) << i << " " << overtaken;
    }
  }
  EXPECT_GT(late, 0u);
  EXPECT_EQ(late, Count(t, "reordered"));
}

TEST(FaultsRelayTest, TruncationCutsAndFlipsInvertOneBit) {
  struct Case {
    const char* option;
    const char* counter;
  };
  for (const Case c : {Case{"--truncate", "truncated"}, Case{"--flip", "flipped"}}) {
    SCOPED_TRACE(c.option);
    const Trial t = Relay({c.option, "0.2", "--seed", "9"});
    // Neither option changes the count or the order, so datagram i is compared with position i;
    // its number may itself be cut or flipped.
    ASSERT_EQ(t.got.size(), kCount);
    uint64_t changed = 0;
    for (uint32_t i = 0; i < kCount; ++i) {
      const Datagram sent = Numbered(i);
      const Datagram& got = t.got[i];
      if (got == sent) continue;
      ++changed;
      if (std::string(c.option) == "--truncate") {
        // Must stop the test on failure: std::equal walks as far as got reaches and would run past
        // the end of a shorter sent.
        ASSERT_LT(got.size(), sent.size()) << i;
        EXPECT_TRUE(std::equal(got.begin(), got.end(), sent.begin())) << i;
      } else {
        ASSERT_EQ(got.size(), sent.size()) << i;
        int bits = 0;
        // XOR leaves a 1 where the bytes differ: 0x12 ^ 0x1a is 0x08, one bit.
        for (size_t k = 0; k < got.size(); ++k) bits += __builtin_popcount(got[k] ^ sent[k]);
        EXPECT_EQ(bits, 1) << i;
      }
    }
    EXPECT_GT(changed, 0u);
    EXPECT_EQ(changed, Count(t, c.counter));
  }
}

TEST(FaultsRelayTest, DelayHoldsEveryDatagramAtLeastThatLong) {
  for (const char* delay : {"300", "300:200"}) {
    SCOPED_TRACE(delay);
    // "300:200" may take off up to 200 ms, so the floor is 300 - 200 = 100 ms.
    const auto least = std::string(delay) == "300" ? std::chrono::milliseconds(300)
                                                   : std::chrono::milliseconds(100);
    Collector collector;
    RelayProcess relay(collector.Port(), {"--delay", delay});
    ASSERT_TRUE(relay.Started());
    LoopbackSocket sender;
    std::vector<Clock::time_point> sentAt;
    for (uint32_t i = 0; i < 5; ++i) {
      // Stamped before the send, while the collector stamps after the receive, so the measured
      // time can be longer than the relay's delay but not shorter.
      sentAt.push_back(Clock::now());
      ASSERT_TRUE(sender.SendTo(relay.Port(), Numbered(i)));
    }
    // The quiet time must be longer than the delay, or this could return before the first datagram
    // is out.
    collector.WaitQuiet(1000);
    const auto got = collector.Got();
    const auto times = collector.Times();
    ASSERT_EQ(got.size(), 5u);
    // Send times are looked up by number, since varied delays may change the order of arrival.
    for (size_t k = 0; k < got.size(); ++k)
      EXPECT_GE(times[k] - sentAt[NumberOf(got[k])], least) << k;
    const auto counts = relay.Finish();
    ASSERT_TRUE(counts.has_value());
    EXPECT_EQ(counts->value("delayed", 0), 5);
  }
}

TEST(FaultsRelayTest, StopsByItselfAfterItsSeconds) {
  Collector collector;
  RelayProcess relay(collector.Port(), {"--seconds", "0.5"});
  ASSERT_TRUE(relay.Started());
  // 0 sends no signal, so a clean exit within the 60 s is the relay's own doing.
  const auto counts = relay.Finish(0);
  EXPECT_EQ(relay.ExitStatus(), 0);
  ASSERT_TRUE(counts.has_value());
  // The default of -1 makes a missing counter fail, where 0 would pass.
  EXPECT_EQ(counts->value("received", -1), 0);
}

TEST(FaultsRelayTest, RefusesBadOptions) {
  struct Case {
    std::vector<std::string> args;
    const char* says;
  };
  // The first two lists lack one of the two addresses; the others give both and spoil one thing,
  // such as port 70000, above 65535.
  const std::vector<Case> cases = {
      {{"--listen", "127.0.0.1:0"}, "--listen and --to"},
      {{"--to", "127.0.0.1:9"}, "--listen and --to"},
      {{"--listen", "1.2.3:5", "--to", "127.0.0.1:9"}, "not an IPv4 address"},
      {{"--listen", "127.0.0.1", "--to", "127.0.0.1:9"}, "not an IPv4 address"},
      {{"--listen", "127.0.0.1:0", "--to", "127.0.0.1:70000"}, "not an IPv4 address"},
      {{"--listen", "127.0.0.1:0", "--to", "127.0.0.1:9", "--loss", "1.5"}, "probability"},
      {{"--listen", "127.0.0.1:0", "--to", "127.0.0.1:9", "--dup", "-0.1"}, "probability"},
      {{"--listen", "127.0.0.1:0", "--to", "127.0.0.1:9", "--flip", "x"}, "probability"},
      {{"--listen", "127.0.0.1:0", "--to", "127.0.0.1:9", "--burst", "0"}, "--burst"},
      {{"--listen", "127.0.0.1:0", "--to", "127.0.0.1:9", "--reorder", "0.1:0"}, "--reorder"},
      {{"--listen", "127.0.0.1:0", "--to", "127.0.0.1:9", "--delay", "5:x"}, "--delay"},
      {{"--listen", "127.0.0.1:0", "--to", "127.0.0.1:9", "--seed", "-1"}, "--seed"},
      {{"--listen", "127.0.0.1:0", "--to", "127.0.0.1:9", "--seconds", "0"}, "--seconds"},
      {{"--listen", "127.0.0.1:0", "--to", "127.0.0.1:9", "--bogus"}, "unknown option"},
      {{"--listen", "127.0.0.1:0", "--to", "127.0.0.1:9", "extra"}, "unexpected argument"},
  };
  for (const auto& c : cases) {
    const auto [status, err] = RunRelayOnce(c.args);
    // A relay that took the options and kept running would be killed after the time limits and
    // give 137, not 2.
    EXPECT_EQ(status, 2) << err;
    EXPECT_NE(err.find(c.says), std::string::npos) << err;
    EXPECT_NE(err.find("usage:"), std::string::npos) << err;
  }
}

}  // namespace
}  // namespace faults::test
