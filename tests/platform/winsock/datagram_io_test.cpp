// Counted sends and receives, and the gather send, on real loopback sockets.
#include "platform/winsock/datagram_io.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <thread>
#include <vector>

#include "platform/winsock/socket_counters.h"

namespace platform {
namespace {

using Bytes = std::vector<uint8_t>;

// A UDP socket bound to 127.0.0.1 at a port the kernel picks.
struct Loopback {
  SOCKET s = socket(AF_INET, SOCK_DGRAM, 0);
  uint16_t port = 0;
  Loopback() {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    socklen_t length = sizeof a;
    EXPECT_EQ(getsockname(s, reinterpret_cast<sockaddr*>(&a), &length), 0);
    port = ntohs(a.sin_port);
    ResetSocketCounters(s);
  }
  ~Loopback() { close(s); }
  sockaddr_in Destination() const { return MakeDestination("127.0.0.1", port); }
};

TEST(DatagramIo, GatherSendIsOneDatagramOfHeadThenBody) {
  Loopback tx, rx;
  const Bytes head = {0x84, 0xA1, 0, 1};
  const Bytes body(800, 0x42);
  ASSERT_EQ(SendDatagramGather(tx.s, head, body, rx.Destination()), 804);
  Bytes got(2000);
  ASSERT_EQ(ReceiveDatagram(rx.s, got), 804);  // blocking socket: waits for it
  Bytes expected = head;
  expected.insert(expected.end(), body.begin(), body.end());
  EXPECT_EQ(Bytes(got.begin(), got.begin() + 804), expected);
}

TEST(DatagramIo, CountersPerSocketAndInTotal) {
  Loopback tx, rx;
  const SocketCounters totalBefore = GetTotalSocketCounters();
  const Bytes a(100, 1), b(28, 2);
  ASSERT_EQ(SendDatagram(tx.s, a, rx.Destination()), 100);
  ASSERT_EQ(SendDatagramGather(tx.s, b, {}, rx.Destination()), 28);
  Bytes got(300000);
  ASSERT_EQ(ReceiveDatagram(rx.s, got), 100);
  ASSERT_EQ(ReceiveDatagram(rx.s, got), 28);

  const SocketCounters sent = GetSocketCounters(tx.s);
  EXPECT_EQ(sent.datagramsSent, 2u);
  EXPECT_EQ(sent.bytesSent, 128u);
  EXPECT_EQ(sent.datagramsReceived, 0u);
  const SocketCounters received = GetSocketCounters(rx.s);
  EXPECT_EQ(received.datagramsReceived, 2u);
  EXPECT_EQ(received.bytesReceived, 128u);
  EXPECT_EQ(received.datagramsSent, 0u);
  const SocketCounters totalAfter = GetTotalSocketCounters();
  EXPECT_EQ(totalAfter.datagramsSent - totalBefore.datagramsSent, 2u);
  EXPECT_EQ(totalAfter.bytesReceived - totalBefore.bytesReceived, 128u);
}

TEST(DatagramIo, FailuresAreNotCounted) {
  Loopback tx;
  ULONG on = 1;
  ASSERT_EQ(ioctlsocket(tx.s, FIONBIO, &on), 0);
  Bytes got(100);
  EXPECT_EQ(ReceiveDatagram(tx.s, got), SOCKET_ERROR);  // nothing waiting
  EXPECT_EQ(WSAGetLastError(), WSAEWOULDBLOCK);
  // A destination that does not convert is 255.255.255.255: broadcast without permission.
  const Bytes a(10, 1);
  EXPECT_EQ(SendDatagram(tx.s, a, MakeDestination("not an address", 5000)), SOCKET_ERROR);
  EXPECT_EQ(SendDatagram(-1, a, tx.Destination()), SOCKET_ERROR);
  const SocketCounters c = GetSocketCounters(tx.s);
  EXPECT_EQ(c.datagramsSent, 0u);
  EXPECT_EQ(c.datagramsReceived, 0u);
}

// A connected TCP socket over loopback whose peer never reads: once both buffers are
// full, a blocking send would wait for the peer for good.
struct UnreadConnection {
  SOCKET listener = socket(AF_INET, SOCK_STREAM, 0);
  SOCKET client = socket(AF_INET, SOCK_STREAM, 0);
  SOCKET peer = INVALID_SOCKET;
  UnreadConnection() {
    const int small = 4096;
    setsockopt(client, SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    socklen_t length = sizeof a;
    EXPECT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&a), &length), 0);
    EXPECT_EQ(listen(listener, 1), 0);
    EXPECT_EQ(connect(client, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    peer = accept(listener, nullptr, nullptr);
    EXPECT_NE(peer, INVALID_SOCKET);
    setsockopt(peer, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
  }
  ~UnreadConnection() {
    close(client);
    close(peer);
    close(listener);
  }
};

// The capture thread sends video and the window thread KeepAlivePackets: neither may wait
// for a socket that cannot take a datagram now (a handed-over blocking one whose peer stalls).
TEST(DatagramIo, SendsFailInsteadOfWaitingForAFullSocket) {
  const Bytes head(28, 0x84);
  const Bytes body(800, 0x42);
  const sockaddr_in ignored = MakeDestination("127.0.0.1", 9);
  const struct {
    const char* name;
    std::function<int(SOCKET)> send;
  } cases[] = {
      {"gather send", [&](SOCKET s) { return SendDatagramGather(s, head, body, ignored); }},
      {"plain send", [&](SOCKET s) { return SendDatagram(s, body, ignored); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    UnreadConnection connection;
    struct Outcome {
      int sent = 0;
      int error = 0;
    };
    // On a thread of its own, so that a send that waits cannot hold up the test: it is
    // released by shutting the connection down.
    std::promise<Outcome> done;
    std::future<Outcome> result = done.get_future();
    std::thread sender([&] {
      Outcome o;
      for (int i = 0; i < 1000000; ++i) {
        if (c.send(connection.client) == SOCKET_ERROR) {
          o.error = WSAGetLastError();
          break;
        }
        ++o.sent;
      }
      done.set_value(o);
    });
    const bool returned = result.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
    if (!returned) shutdown(connection.client, SHUT_RDWR);
    sender.join();
    ASSERT_TRUE(returned) << "a send waited for a peer that does not read";
    const Outcome o = result.get();
    EXPECT_GT(o.sent, 0) << "the buffers took nothing";
    EXPECT_EQ(o.error, WSAEWOULDBLOCK);
  }
}

TEST(DatagramIo, CountersStayReadableAfterCloseAndRestartWithANewSocket) {
  SOCKET s = WSASocketA(AF_INET, SOCK_DGRAM, IPPROTO_UDP, nullptr, 0, 0);
  ASSERT_NE(s, INVALID_SOCKET);
  Loopback rx;
  const Bytes a(10, 1);
  ASSERT_EQ(SendDatagram(s, a, rx.Destination()), 10);
  ASSERT_EQ(closesocket(s), 0);
  EXPECT_EQ(GetSocketCounters(s).datagramsSent, 1u);
  const SOCKET again = WSASocketA(AF_INET, SOCK_DGRAM, IPPROTO_UDP, nullptr, 0, 0);
  ASSERT_NE(again, INVALID_SOCKET);
  EXPECT_EQ(GetSocketCounters(again).datagramsSent, 0u);
  closesocket(again);
}

}  // namespace
}  // namespace platform
