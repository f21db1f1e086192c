// A sending control and a receiving control on one page, the sender's video going to the
// receiver over loopback, started and stopped over and over in changing orders while the
// pattern camera delivers frames: SendVideo/StopSend and RecvVideo/StopRecv interleaved.
// After every cycle both are idle with everything given back: send buffers and encoder,
// decoder and drawing handle, and the process holds as many descriptors, device contexts
// and GDI objects as after the first cycle. Some cycles wait for a picture to be drawn, so
// frames flow end to end through the loop; the others stop at once, racing the frame in
// flight. Built with ThreadSanitizer by tests/stress/run.
//
//   start_stop_stress [--cycles N] [gtest options]
#include <dirent.h>
#include <sys/socket.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/gdi/device_context.h"
#include "platform/gdi/gdi_objects.h"
#include "platform/vfw/drawdib.h"
#include "platform/winsock/winsock.h"
#include "state/process_state.h"
#include "tests/support/control_fixture.h"
#include "tests/support/test_clock.h"

namespace {

int g_cycles = 1000;

size_t OpenDescriptors() {
  size_t n = 0;
  if (DIR* d = opendir("/proc/self/fd")) {
    while (dirent* e = readdir(d)) {
      if (e->d_name[0] != '.') ++n;
    }
    closedir(d);
  }
  return n;  // includes the directory being read, the same every time
}

uint16_t RecvPort() {
  sockaddr_in a{};
  socklen_t len = sizeof a;
  const auto s = state::VideoState().hRecvSocket;
  if (!state::IsSocket(s) ||
      getsockname(static_cast<int>(s), reinterpret_cast<sockaddr*>(&a), &len) != 0)
    return 0;
  return ntohs(a.sin_port);
}

struct Resources {
  size_t fds, dcs, objects;
  bool operator==(const Resources&) const = default;
};
Resources Now() {
  return {OpenDescriptors(), platform::gdi::LiveDcCount(), platform::gdi::LiveObjectCount()};
}
std::string Text(const Resources& r) {
  return std::to_string(r.fds) + " descriptors, " + std::to_string(r.dcs) + " DCs, " +
         std::to_string(r.objects) + " GDI objects";
}

class StartStopStress : public velmora::test::ControlFixture {};

TEST_F(StartStopStress, SendAndReceiveStartAndStopInterleavedWhileFramesFlow) {
  // StopSend's two waits go to the test's clock: the capture layer's stop and the session's
  // gate keep the frame in flight safe, and this loop checks exactly that.
  velmora::test::TestClock clock;
  const Resources atStart = Now();
  auto sender = Site({0, 0, 176, 144});
  auto receiver = Site({200, 0, 376, 144});
  CVelmoraCtrl& s = **sender;
  CVelmoraCtrl& r = **receiver;
  velmora::test::ConfigureReceiver(r, 1500000);
  r.SetVideoOutFormat("QCIF");
  // The receive socket opens at the first RecvVideo and stays; its port is the destination.
  ASSERT_TRUE(r.RecvVideo());
  ASSERT_TRUE(r.StopRecv());
  const uint16_t port = RecvPort();
  ASSERT_NE(port, 0);
  velmora::test::ConfigureSender(s, port, 1500000);  // 30 fps tier
  s.SetVideoInFormat("QCIF");
  s.SetUserName("stress");
  ASSERT_TRUE(s.InitCapture(0));

  const state::ProcessVideoState& video = state::VideoState();
  auto sendReleased = [&] {
    return !video.bSending.load() && video.pPacketBuf == nullptr && video.pFrameBuf == nullptr &&
           video.encCreate.handle == nullptr;
  };
  auto recvReleased = [&] {
    return !r.m_bReceiving && r.m_hDrawDib == nullptr && r.m_hDrawDC == nullptr &&
           r.m_decCreate.handle == nullptr;
  };
  auto drawn = [&] { return platform::FramesDrawn(receiver->hwnd()); };

  Resources afterFirst{};
  size_t waitedCycles = 0, picturesSeen = 0;
  const auto began = std::chrono::steady_clock::now();
  for (int i = 0; i < g_cycles; ++i) {
    SCOPED_TRACE("cycle " + std::to_string(i));
    const bool wait = i % 8 == 0;
    const uint64_t before = drawn();
    switch (i % 4) {
      case 0:  // send, receive; stop sending first
        ASSERT_TRUE(s.SendVideo());
        ASSERT_TRUE(r.RecvVideo());
        if (wait) picturesSeen += page_->PumpUntil([&] { return drawn() > before; }, 60000);
        ASSERT_TRUE(s.StopSend());
        ASSERT_TRUE(r.StopRecv());
        break;
      case 1:  // receive, send; stop receiving first, sending goes on alone for a while
        ASSERT_TRUE(r.RecvVideo());
        ASSERT_TRUE(s.SendVideo());
        ASSERT_TRUE(r.StopRecv());
        page_->PumpPending();
        ASSERT_TRUE(s.StopSend());
        break;
      case 2:  // nested: receiving starts and ends while sending runs
        ASSERT_TRUE(s.SendVideo());
        ASSERT_TRUE(r.RecvVideo());
        ASSERT_TRUE(r.StopRecv());
        ASSERT_TRUE(s.StopSend());
        break;
      default:  // sending starts and ends while receiving runs
        ASSERT_TRUE(r.RecvVideo());
        ASSERT_TRUE(s.SendVideo());
        if (wait) picturesSeen += page_->PumpUntil([&] { return drawn() > before; }, 60000);
        ASSERT_TRUE(s.StopSend());
        page_->PumpPending();
        ASSERT_TRUE(r.StopRecv());
        break;
    }
    if (wait) ++waitedCycles;
    ASSERT_TRUE(sendReleased());
    ASSERT_TRUE(recvReleased());
    page_->PumpPending();
    const Resources now = Now();
    if (i == 0) afterFirst = now;
    ASSERT_EQ(now, afterFirst) << Text(now) << " after this cycle, " << Text(afterFirst)
                               << " after the first";
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
  EXPECT_EQ(picturesSeen, waitedCycles) << "cycles that waited for a picture saw none";
  const uint64_t pictures = drawn();
  EXPECT_GT(pictures, 0u);
  EXPECT_TRUE(s.CloseCapture());
  sender.reset();
  receiver.reset();
  page_->PumpPending();
  EXPECT_EQ(Now(), atStart) << Text(Now()) << " once both are gone, " << Text(atStart) << " before";
  std::printf("start_stop_stress: %d cycles in %.1f s, %zu waited for a picture (%llu drawn)\n",
              g_cycles, seconds, waitedCycles, static_cast<unsigned long long>(pictures));
}

}  // namespace

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--cycles") == 0 && i + 1 < argc) {
      g_cycles = std::atoi(argv[++i]);
    } else {
      std::fprintf(stderr, "usage: start_stop_stress [--cycles N] [gtest options]\n");
      return 2;
    }
  }
  if (g_cycles < 1) {
    std::fprintf(stderr, "start_stop_stress: --cycles is at least 1\n");
    return 2;
  }
  return RUN_ALL_TESTS();
}
