/*
 * Builds one KeepAlivePacket on the stack from the process's shared state and sends it without
 * reporting any outcome.
 */
#include "net/keep_alive.h"

#include <cstdint>
#include <span>
#include <string_view>

#include "net/addressing.h"
#include "net/packet_writer.h"
#include "net/wire_format.h"
#include "platform/winsock/datagram_io.h"

namespace net {

void SendKeepAlive(const state::ProcessVideoState& state) {
  const state::SocketHandle s = state.hSendSocket.load();
  if (!state::IsSocket(s) || !IsIPv4DatagramSocket(s)) return;

  // Each value is loaded on its own, so the sequence and the timestamp may belong to two different
  // frames if the capture thread moves on in between.
  const FrameValues values{state.usSequence.load(), state.dwTimestamp.load(),
                           state.dwSourceId.load()};
  const auto name = state.szUserName.Snapshot();
  uint8_t packet[kHeaderSize + kNameBlockSize];
  const std::optional<size_t> length =
      WriteKeepAlivePacket(packet, values, std::string_view(name.data(), name.size()));
  if (!length) return;

  const auto remote = state.szSendRemoteIP.Snapshot();
  const sockaddr_in to = platform::MakeDestination(remote.data(), state.usSendRemotePort.load());
  platform::SendDatagram(s, std::span<const uint8_t>(packet, *length), to);
}

}  // namespace net
