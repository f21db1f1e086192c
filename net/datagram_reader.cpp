#include "net/datagram_reader.h"

#include <poll.h>

#include "platform/winsock/socket_counters.h"

namespace net {

int ReadWaitingDatagram(SOCKET s, std::span<uint8_t> buf, state::StreamSource* from) {
  sockaddr_in address{};
  socklen_t length = sizeof address;
  const ssize_t got = recvfrom(s, buf.data(), buf.size(), MSG_DONTWAIT,
                               reinterpret_cast<sockaddr*>(&address), &length);
  if (got < 0) return SOCKET_ERROR;
  if (from != nullptr) {
    *from = address.sin_family == AF_INET
                ? state::StreamSource{ntohl(address.sin_addr.s_addr), ntohs(address.sin_port)}
                : state::StreamSource{};
  }
  platform::CountReceived(s, static_cast<uint64_t>(got));
  return static_cast<int>(got);
}

size_t DrainSocket(SOCKET s, std::span<uint8_t> buf, size_t maxDatagrams) {
  size_t read = 0;
  while (read < maxDatagrams) {
    const int n = ReadWaitingDatagram(s, buf);
    if (n <= 0) break;
    ++read;
  }
  return read;
}

Ready PollSockets(SOCKET recvSocket, SOCKET multicastSocket) {
  // poll, not select: an fd_set holds descriptors below 1024 only, and a host with many
  // files open may well hand us a higher one.
  pollfd fds[2] = {{recvSocket, POLLIN, 0}, {multicastSocket, POLLIN, 0}};
  const nfds_t count = multicastSocket != -1 && multicastSocket != recvSocket ? 2 : 1;
  if (poll(fds, count, 0) <= 0) return Ready::kNone;
  constexpr short kReadable = POLLIN | POLLERR;
  if (count == 2 && (fds[1].revents & kReadable) != 0) return Ready::kMulticast;
  if ((fds[0].revents & kReadable) != 0) return Ready::kReceive;
  // Only a closed descriptor or a hang-up: nothing will ever be read from it.
  return Ready::kNone;
}

}  // namespace net
