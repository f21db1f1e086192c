// The send socket as sending starts and runs: one opened and owned at the local address,
// one handed over by the host, a local address that no socket can be bound to, a
// handed-over number the host has closed and given to something else since, and a
// handed-over socket whose sends would wait.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>

#include "net/addressing.h"
#include "state/process_state.h"
#include "tests/capture/send_fixture.h"
#include "tests/capture/silent_neighbour.h"
#include "tests/net/net_namespace.h"
#include "tests/support/test_clock.h"

namespace capture::test {
namespace {

bool IsOpenDescriptor(int fd) {
  return fcntl(fd, F_GETFD) != -1;
}

sockaddr_in LocalAddressOf(int fd) {
  sockaddr_in a{};
  socklen_t length = sizeof a;
  EXPECT_EQ(getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length), 0);
  return a;
}

// A UDP socket of the host, bound to 127.0.0.1 at a port the system picks.
int HostUdpSocket() {
  const int fd = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  EXPECT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  return fd;
}

class CaptureSendSocketTest : public CaptureSendFixture {
 protected:
  // Where the next datagram that reaches receiver_ came from.
  std::optional<sockaddr_in> NextSender() {
    std::optional<sockaddr_in> from;
    page_->PumpUntil([&] { return (from = receiver_.TakeSender()).has_value(); }, 30000);
    return from;
  }

  velmora::test::TestClock clock_;  // stopping's waits cost nothing
};

TEST_F(CaptureSendSocketTest, AStartOpensAndOwnsASocketAtTheLocalAddress) {
  // A port that is free now, to bind the send socket to.
  const int probe = HostUdpSocket();
  const uint16_t port = ntohs(LocalAddressOf(probe).sin_port);
  close(probe);

  auto ctrl = Site();
  Configure(**ctrl, "QCIF", "");
  ASSERT_TRUE((*ctrl)->SetLocalIPAddress("127.0.0.1", static_cast<short>(port)));
  ASSERT_TRUE((*ctrl)->InitCapture(0));
  ASSERT_FALSE(state::IsSocket(state::VideoState().hSendSocket.load()));
  ASSERT_TRUE((*ctrl)->SendVideo());
  const state::SocketHandle s = state::VideoState().hSendSocket.load();
  ASSERT_TRUE(net::IsIPv4DatagramSocket(s));
  EXPECT_EQ((*ctrl)->m_bOwnsSendSocket, 1);
  const sockaddr_in bound = LocalAddressOf(s);
  EXPECT_EQ(ntohl(bound.sin_addr.s_addr), INADDR_LOOPBACK);
  EXPECT_EQ(ntohs(bound.sin_port), port);
  // The video comes from it.
  const auto from = NextSender();
  ASSERT_TRUE(from.has_value());
  EXPECT_EQ(ntohs(from->sin_port), port);

  // Stopping leaves it open; the control closes it when it goes.
  EXPECT_TRUE((*ctrl)->StopSend());
  EXPECT_TRUE(IsOpenDescriptor(s));
  EXPECT_EQ(state::VideoState().hSendSocket.load(), s);
  EXPECT_TRUE((*ctrl)->CloseCapture());
  ctrl.reset();
  EXPECT_FALSE(IsOpenDescriptor(s));
  EXPECT_EQ(state::VideoState().hSendSocket.load(), -1);
}

TEST_F(CaptureSendSocketTest, AStartUsesAHandedOverSocketAndLeavesItToTheHost) {
  const int host = HostUdpSocket();
  const uint16_t hostPort = ntohs(LocalAddressOf(host).sin_port);
  auto ctrl = Site();
  Configure(**ctrl, "QCIF", "");
  ASSERT_EQ((*ctrl)->SetRemoteIPAddress("127.0.0.1", static_cast<short>(receiver_.Port()), host),
            host);
  ASSERT_TRUE((*ctrl)->InitCapture(0));
  ASSERT_TRUE((*ctrl)->SendVideo());
  EXPECT_EQ(state::VideoState().hSendSocket.load(), host);
  EXPECT_EQ((*ctrl)->m_bOwnsSendSocket, 0);
  const auto from = NextSender();
  ASSERT_TRUE(from.has_value());
  EXPECT_EQ(ntohs(from->sin_port), hostPort);
  EXPECT_TRUE((*ctrl)->CloseCapture());
  ctrl.reset();
  EXPECT_TRUE(IsOpenDescriptor(host)) << "the control closed the host's socket";
  close(host);
}

TEST_F(CaptureSendSocketTest, NoSocketAtTheLocalAddressStartsNothing) {
  // The addresses are only bound to, never sent to; a namespace of the test's own keeps
  // even the attempt off this machine's interfaces where one can be made.
  const bool ownNamespace =
      velmora_test::IsRoot() && velmora_test::EnterFreshNetNamespace(false).empty();
  UdpReceiver sink;  // in the namespace the test now runs in
  const char* const addresses[] = {"",          "999.1.1.1",       "1.2.3",
                                   "localhost", "255.255.255.255", " 127.0.0.1"};
  for (const char* address : addresses) {
    SCOPED_TRACE(std::string("'") + address + "'");
    if (!ownNamespace && std::string(address) == "255.255.255.255") continue;
    auto ctrl = Site();
    (*ctrl)->SetBandwidth(1500000, 1);
    ASSERT_TRUE((*ctrl)->SetLocalIPAddress(address, 0));
    (*ctrl)->SetRemoteIPAddress("127.0.0.1", static_cast<short>(sink.Port()), 0);
    ASSERT_TRUE((*ctrl)->InitCapture(0));
    EXPECT_FALSE((*ctrl)->StopSend());  // records 8
    boxes_->clear();

    EXPECT_FALSE((*ctrl)->SendVideo());
    EXPECT_EQ((*ctrl)->GetErrorID(), 8) << "an ErrorId was recorded";
    EXPECT_EQ(boxes_->count(), 0u);
    EXPECT_FALSE(state::VideoState().bSending.load());
    EXPECT_TRUE(Released());
    EXPECT_FALSE(state::IsSocket(state::VideoState().hSendSocket.load()));
    EXPECT_EQ((*ctrl)->m_bOwnsSendSocket, 0);
    EXPECT_EQ((*ctrl)->m_bCaptureConnected, 1);
    EXPECT_FALSE(sink.HasMore());
    EXPECT_TRUE((*ctrl)->CloseCapture());
  }
  if (!ownNamespace) GTEST_SKIP() << "255.255.255.255 needs a network namespace (root)";
}

enum class Reuse { kTcpConnection, kFile };

TEST_F(CaptureSendSocketTest, AHandedOverNumberThatNamesSomethingElseNowIsNotSentOn) {
  for (const Reuse reuse : {Reuse::kTcpConnection, Reuse::kFile}) {
    SCOPED_TRACE(reuse == Reuse::kTcpConnection ? "a TCP connection" : "a file");
    auto ctrl = Site();
    Configure(**ctrl, "QCIF", "");
    const int handed = HostUdpSocket();
    ASSERT_EQ(
        (*ctrl)->SetRemoteIPAddress("127.0.0.1", static_cast<short>(receiver_.Port()), handed),
        handed);

    // The host closes its socket, and the number comes back for something else of the host.
    close(handed);
    int listener = -1;
    int peer = -1;
    std::string path;
    if (reuse == Reuse::kTcpConnection) {
      listener = socket(AF_INET, SOCK_STREAM, 0);
      sockaddr_in a{};
      a.sin_family = AF_INET;
      a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
      ASSERT_EQ(listen(listener, 1), 0);
      a = LocalAddressOf(listener);
      const int client = socket(AF_INET, SOCK_STREAM, 0);
      ASSERT_EQ(connect(client, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
      peer = accept(listener, nullptr, nullptr);
      if (client != handed) {
        ASSERT_EQ(dup2(client, handed), handed);
        close(client);
      }
    } else {
      path = windowsDir_ + "/host-file";
      const int file = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
      if (file != handed) {
        ASSERT_EQ(dup2(file, handed), handed);
        close(file);
      }
    }

    ASSERT_TRUE((*ctrl)->InitCapture(0));
    receiver_.StartCollecting();
    ASSERT_TRUE((*ctrl)->SendVideo());
    const state::SocketHandle used = state::VideoState().hSendSocket.load();
    EXPECT_NE(used, handed);
    EXPECT_TRUE(net::IsIPv4DatagramSocket(used));
    EXPECT_EQ((*ctrl)->m_bOwnsSendSocket, 1);
    EXPECT_TRUE(WaitForDatagrams(3)) << "the video went nowhere";
    EXPECT_TRUE((*ctrl)->CloseCapture());
    receiver_.StopCollecting();
    ctrl.reset();

    // Nothing of the video reached what the number names now, and it is still the host's.
    EXPECT_TRUE(IsOpenDescriptor(handed));
    if (reuse == Reuse::kTcpConnection) {
      char byte = 0;
      EXPECT_EQ(recv(peer, &byte, 1, MSG_DONTWAIT), -1) << "video arrived on the connection";
      close(peer);
      close(listener);
    } else {
      struct stat st {};
      ASSERT_EQ(fstat(handed, &st), 0);
      EXPECT_EQ(st.st_size, 0) << "video was written into the file";
    }
    close(handed);
  }
}

// Shuts a socket down unless cancelled in time: a send that waits on it then fails, so a
// hang becomes a failure.
class Watchdog {
 public:
  Watchdog(int fd, std::chrono::seconds limit)
      : thread_([this, fd, limit] {
          std::unique_lock lock(mutex_);
          if (!cv_.wait_for(lock, limit, [this] { return cancelled_; })) {
            fired_ = true;
            shutdown(fd, SHUT_RDWR);
          }
        }) {}
  ~Watchdog() {
    {
      std::lock_guard lock(mutex_);
      cancelled_ = true;
    }
    cv_.notify_all();
    thread_.join();
  }
  bool Fired() {
    std::lock_guard lock(mutex_);
    return fired_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  bool cancelled_ = false;
  bool fired_ = false;
  std::thread thread_;
};

TEST_F(CaptureSendSocketTest, AHandedOverSocketWhoseSendsWouldWaitHoldsNothingUp) {
  std::string why;
  const auto neighbour = SilentNeighbour::Enter(why);
  if (!neighbour) GTEST_SKIP() << why;
  // A blocking socket of the host with a small send buffer: a few datagrams towards the
  // neighbour that never answers fill it, and a blocking send would then wait for good.
  const int handed = socket(AF_INET, SOCK_DGRAM, 0);
  const int small = 2048;
  ASSERT_EQ(setsockopt(handed, SOL_SOCKET, SO_SNDBUF, &small, sizeof small), 0);

  auto ctrl = Site();
  (*ctrl)->SetBandwidth(1500000, 1);
  (*ctrl)->SetVideoInFormat("QCIF");
  ASSERT_EQ((*ctrl)->SetRemoteIPAddress(SilentNeighbour::kAddress, 5004, handed), handed);
  ASSERT_TRUE((*ctrl)->InitCapture(0));
  {
    Watchdog watchdog(handed, std::chrono::seconds(60));
    ASSERT_TRUE((*ctrl)->SendVideo());
    EXPECT_EQ(state::VideoState().hSendSocket.load(), handed);
    // Frames keep being taken and encoded: the capture thread never waits on the socket.
    const uint16_t seq = state::VideoState().usSequence.load();
    EXPECT_TRUE(WaitForFrames(seq, 5, 30000)) << "the capture thread is held up in a send";
    EXPECT_TRUE((*ctrl)->StopSend());
    EXPECT_FALSE(watchdog.Fired()) << "StopSend returned only once the socket was shut down";
  }
  EXPECT_TRUE(Released());
  EXPECT_TRUE((*ctrl)->CloseCapture());
  ctrl.reset();
  close(handed);
}

}  // namespace
}  // namespace capture::test
