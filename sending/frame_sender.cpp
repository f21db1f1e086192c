#include "sending/frame_sender.h"

#include <string_view>

#include "codec/encoder.h"
#include "net/frame_datagrams.h"
#include "net/packet_writer.h"
#include "net/wire_format.h"
#include "platform/win/window.h"
#include "platform/winsock/datagram_io.h"

namespace sending {

BOOL SendFrame(state::ProcessVideoState& state, std::span<const uint8_t> frame) {
  state::SendSession& session = state.sendSession;
  const std::span<uint8_t> packet = state.pPacketBuf.span();
  if (packet.size() < net::kHeaderSize) return FALSE;

  const auto name = state.szUserName.Snapshot();
  const net::FrameValues values{state.usSequence.load(), state.dwTimestamp.load(),
                                state.dwSourceId.load()};
  const auto nameBlock =
      net::WriteVideoPacketHeader(packet, values, std::string_view(name.data(), name.size()));
  if (!nameBlock) return FALSE;
  const size_t prefix = net::kHeaderSize + *nameBlock;

  // The encoder writes the frame directly behind header and name block.
  const std::span<uint8_t> payload = packet.subspan(prefix);
  // Rate control spends the target over the time between the frames it is given.
  const DWORD now = GetTickCount();
  const int64_t frameUs = session.lastEncodeTick
                              ? int64_t{1000} * static_cast<DWORD>(now - *session.lastEncodeTick)
                              : 0;
  session.lastEncodeTick = now;
  const codec::FrameSettings settings{state.nQualityPreset.load(), state.nKeyInterval.load(),
                                      session.bUseRGB16, frameUs};
  if (!codec::EncodeFrame(state.encCreate, state.encFrame, state.encStats, state.nFramesSinceKey,
                          settings, frame, payload)) {
    return FALSE;
  }
  const int32_t length = state.encFrame.length;
  if (length < 0 || static_cast<size_t>(length) > payload.size()) return FALSE;

  // The datagrams carry the number from before the increment, written into the header above.
  state.usSequence.fetch_add(1);
  (void)net::CompleteVideoPacketHeader(packet.first(prefix), state.encFrame.intra != 0,
                                       static_cast<uint32_t>(length));

  const auto remoteIp = state.szSendRemoteIP.Snapshot();
  const sockaddr_in to = platform::MakeDestination(remoteIp.data(), state.usSendRemotePort.load());
  net::SendFrameDatagrams(state.hSendSocket.load(), to, packet, prefix,
                          static_cast<size_t>(length));

  // Also after a stopped send and after an empty frame.
  state.dwTimestamp.fetch_add(state.dwTimestampStep.load());
  return TRUE;
}

}  // namespace sending
