// The bandwidth a host sets is the bandwidth it gets: `velmora send` on a picture that needs
// the bits (ffmpeg's testsrc2 under strong temporal noise, a YUV4MPEG2 file through the
// file: camera) codes about its target bitrate at every bandwidth tier, 24-bit and 16-bit,
// over 20 s after a warm-up. The eight senders run at once, as processes of their own (one
// sender per process), each into a socket of the test on loopback.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/host/velmora_process.h"

namespace {

using Clock = std::chrono::steady_clock;
using host::test::RunSpec;
using host::test::VelmoraProcess;

constexpr auto kWarmUp = std::chrono::seconds(2);
constexpr auto kWindow = std::chrono::seconds(20);
constexpr int kSendSeconds = 24;  // warm-up, window and a margin for a slow start

struct Tier {
  long bandwidth;
  // Bounds of the coded bitrate over the target (bandwidth - 100000).
  double low;
  double high;
};

// At 128000 (28000 bit/s at 5 frames a second) the picture needs about 24000 bit/s even at
// the coarsest quantiser, so rate control, which starts from a fine one and averages over 100
// frames (20 s at 5 a second), has little room to pay back its first seconds: it comes to the
// target only after about 40 s (measured 1.05 over 20 s after 40 s of warm-up). That tier is
// held to not starving and to a bound here.
const Tier kTiers[] = {
    {128000, 0.8, 1.6},   // 5 frames a second
    {384000, 0.8, 1.2},   // 10
    {1000000, 0.8, 1.2},  // 15 asked, 10 (24-bit) or 12.5 (16-bit) captured
    {2000000, 0.8, 1.2},  // 30 asked, 10 or 25 captured
};

bool HaveFfmpeg() {
  return std::system("ffmpeg -version >/dev/null 2>&1") == 0;
}

// A socket on loopback that counts the encoded bytes of each frame once (the length word of
// its first datagram), for the frames whose first datagram arrives within the window after
// the warm-up that starts at the first datagram.
class FrameByteCounter {
 public:
  FrameByteCounter() {
    fd_ = ::socket(AF_INET, SOCK_DGRAM, 0);
    const int size = 8 << 20;
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this] { Run(); });
  }
  ~FrameByteCounter() {
    stop_ = true;
    thread_.join();
    ::close(fd_);
  }
  uint16_t port() const { return port_; }
  // After the sender has ended.
  uint64_t bytes() const { return bytes_; }
  bool windowClosed() const { return windowClosed_; }

 private:
  void Run() {
    std::vector<uint8_t> buf(2048);
    std::set<uint16_t> seen;
    std::optional<Clock::time_point> first;
    while (!stop_) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 100) <= 0) continue;
      const ssize_t n = ::recv(fd_, buf.data(), buf.size(), 0);
      if (n < 12) continue;
      const auto now = Clock::now();
      if (!first) first = now;
      if (now - *first < kWarmUp) continue;
      if (now - *first > kWarmUp + kWindow) {
        windowClosed_ = true;
        continue;
      }
      const uint16_t sequence = static_cast<uint16_t>(buf[2] << 8 | buf[3]);
      if (!seen.insert(sequence).second) continue;
      bytes_ += static_cast<uint32_t>(buf[8]) << 24 | static_cast<uint32_t>(buf[9]) << 16 |
                static_cast<uint32_t>(buf[10]) << 8 | buf[11];
    }
  }

  int fd_ = -1;
  uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<uint64_t> bytes_{0};
  std::atomic<bool> windowClosed_{false};
  std::thread thread_;
};

TEST(CaptureBitrate, EveryTierCodesItsTargetOnAHardPicture) {
  if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
  VelmoraProcess picture;
  const std::string clip = picture.dir() + "/hard.y4m";
  const std::string make =
      "ffmpeg -hide_banner -loglevel error -nostdin -f lavfi -i "
      "testsrc2=size=352x288:rate=25 -vf noise=alls=60:allf=t+u -frames:v "
      "50 -pix_fmt yuv420p -y '" +
      clip + "'";
  ASSERT_EQ(std::system(make.c_str()), 0) << make;

  struct Run {
    Tier tier;
    bool rgb16;
    std::unique_ptr<VelmoraProcess> process = std::make_unique<VelmoraProcess>();
    std::unique_ptr<FrameByteCounter> counter = std::make_unique<FrameByteCounter>();
    host::test::Outcome outcome{};
  };
  std::vector<Run> runs;
  for (bool rgb16 : {false, true}) {
    for (const Tier& tier : kTiers) runs.push_back(Run{tier, rgb16});
  }
  std::vector<std::thread> threads;
  for (Run& r : runs) {
    if (r.rgb16) std::ofstream(r.process->dir() + "/Tessovar.ini") << "[Tessovar]\nUseRGB16=1\n";
    threads.emplace_back([&r, &clip] {
      r.outcome =
          r.process->Run({"send", "--remote", "127.0.0.1:" + std::to_string(r.counter->port()),
                          "--bandwidth", std::to_string(r.tier.bandwidth), "--seconds",
                          std::to_string(kSendSeconds), "--camera", "file:" + clip,
                          // Rate control alone: with parity it is given less (the fault
                          // bench measures what goes on the wire then).
                          "--repair", "0"});
    });
  }
  for (auto& t : threads) t.join();

  for (Run& r : runs) {
    const double target = static_cast<double>(r.tier.bandwidth - 100000);
    const double coded = static_cast<double>(r.counter->bytes()) * 8 /
                         std::chrono::duration<double>(kWindow).count();
    std::printf("bandwidth %ld %s: %.1f kbit/s coded, target %.1f (%.2f)\n", r.tier.bandwidth,
                r.rgb16 ? "16-bit" : "24-bit", coded / 1000, target / 1000, coded / target);
    SCOPED_TRACE("bandwidth " + std::to_string(r.tier.bandwidth) +
                 (r.rgb16 ? ", 16-bit" : ", 24-bit") + ": " + std::to_string(coded / 1000) +
                 " kbit/s coded for a target of " + std::to_string(target / 1000));
    EXPECT_EQ(r.outcome.status, 0) << r.outcome.err;
    EXPECT_TRUE(r.counter->windowClosed()) << "the sender stopped before the window ended";
    EXPECT_GE(coded, r.tier.low * target);
    EXPECT_LE(coded, r.tier.high * target);
  }
}

}  // namespace
