// Counted datagram calls: the system's sendto and recvfrom, and a gather send that puts a
// header and a slice of a frame into one datagram without copying the slice. Each returns
// what the system call returns (bytes, or SOCKET_ERROR with the reason in
// WSAGetLastError) and counts every datagram that went out or was read. Sends never wait: a
// socket that cannot take the datagram now fails it with WSAEWOULDBLOCK.
// A destination the process's limits leave out (socket_limits.h) fails with WSAEACCES.
// Safe to call from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "platform/winsock/winsock.h"

namespace platform {

int SendDatagram(SOCKET s, std::span<const uint8_t> bytes, const sockaddr_in& to);

// One datagram made of head followed by body. It never blocks, also on a blocking socket:
// when the socket cannot take the datagram at once it fails with WSAEWOULDBLOCK.
int SendDatagramGather(SOCKET s, std::span<const uint8_t> head, std::span<const uint8_t> body,
                       const sockaddr_in& to);

// Reads one datagram into buf; the sender's address is not kept. A datagram longer than
// buf is cut by the system to buf's size, as recvfrom does.
int ReceiveDatagram(SOCKET s, std::span<uint8_t> buf);

// A destination from dotted text (the system's inet_addr) and a port in host order.
sockaddr_in MakeDestination(const char* dottedIp, uint16_t port);

}  // namespace platform
