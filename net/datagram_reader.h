// Reading the datagrams that wait on a receiving control's sockets, without ever waiting:
// every read is made only after the sockets were polled with a zero timeout, and is itself
// non-blocking, so a handed-over socket in blocking mode cannot hold up the window thread.
// Reads are counted in the platform's per-socket counters.
//
// Window thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "platform/winsock/winsock.h"
#include "state/receive_state.h"

namespace net {

// One tick reads at most this many datagrams; the rest wait for the next tick, so a flood
// cannot hold the host's window thread. Far above what the highest bandwidth tier sends in
// 30 ms (a frame of the reassembly ceiling is 373 datagrams), so at every normal rate one
// tick still reads everything that has arrived.
inline constexpr size_t kMaxDatagramsPerTick = 2048;

// Reads one datagram into buf if one is waiting, and where it came from into *from when
// asked. The byte count, 0 for an empty datagram, or SOCKET_ERROR (nothing waiting, or an
// error the socket reported).
int ReadWaitingDatagram(SOCKET s, std::span<uint8_t> buf, state::StreamSource* from = nullptr);

// Reads and discards what waits on s, each datagram into buf, until a read returns 0 bytes
// or fails, or maxDatagrams have been read. Returns the datagrams read.
size_t DrainSocket(SOCKET s, std::span<uint8_t> buf, size_t maxDatagrams = kMaxDatagramsPerTick);

// Which socket has a datagram to read now: the group socket first whenever both have.
enum class Ready : uint8_t { kNone, kReceive, kMulticast };

// Polls recvSocket, and multicastSocket unless it is -1 or the same socket, with a zero
// timeout. kNone when neither is ready or the poll fails. A socket with an error pending
// counts as ready, as select reports it: its read fetches and clears the error.
Ready PollSockets(SOCKET recvSocket, SOCKET multicastSocket);

}  // namespace net
