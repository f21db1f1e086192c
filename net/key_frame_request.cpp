/*
 * Carries key-frame requests in both directions: a receiver sends one to the video's destination,
 * and a sender counts those waiting on its socket.
 */
#include "net/key_frame_request.h"

#include "net/addressing.h"
#include "net/datagram_reader.h"
#include "net/repair_format.h"
#include "platform/winsock/datagram_io.h"
#include "platform/winsock/socket_counters.h"

namespace net {

bool SendKeyFrameRequest(const state::ProcessVideoState& state, uint16_t sequence,
                         uint16_t number) {
  const state::SocketHandle s = state.hSendSocket.load();
  if (!state::IsSocket(s) || !IsIPv4DatagramSocket(s)) return false;
  uint8_t packet[kKeyFrameRequestSize];
  const size_t length = WriteKeyFrameRequest(packet, sequence, number);
  const auto remote = state.szSendRemoteIP.Snapshot();
  const sockaddr_in to = platform::MakeDestination(remote.data(), state.usSendRemotePort.load());
  const ssize_t sent = sendto(s, packet, length, MSG_DONTWAIT | MSG_NOSIGNAL,
                              reinterpret_cast<const sockaddr*>(&to), sizeof to);
  // A full send buffer ends here as well, since MSG_DONTWAIT makes sendto fail instead of wait;
  // only bytes that went out are counted.
  if (sent < 0) return false;
  platform::CountSent(s, static_cast<uint64_t>(sent));
  return static_cast<size_t>(sent) == length;
}

size_t ReadKeyFrameRequests(SOCKET s, std::span<uint8_t> buf, size_t maxDatagrams) {
  size_t requests = 0;
  // The limit covers every datagram read, not just requests, so a flood of others cannot hold the
  // caller here. An empty datagram (n of 0) uses up a turn but does not end the loop.
  for (size_t read = 0; read < maxDatagrams; ++read) {
    const int n = ReadWaitingDatagram(s, buf);
    if (n < 0) break;
    const RepairDatagram d = ParseRepairDatagram(buf.first(static_cast<size_t>(n)));
    if (d.kind == RepairKind::kKeyFrameRequest) ++requests;
  }
  return requests;
}

}  // namespace net
