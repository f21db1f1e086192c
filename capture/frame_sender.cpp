/*
 * Turns one captured frame into an encoded frame inside the process's packet buffer and sends it
 * in slices. SendFrame writes the header and name block first, because their length decides where
 * the encoder's output starts, and completes the header once the encoded length is known.
 * SendFrameDatagrams then sends from that same buffer. The frame values and encoder state are
 * process-wide, while the session holds the buffer's size and the tick of the last encode.
 */
#include "capture/frame_sender.h"

#include <string_view>

#include "capture/send_session.h"
#include "codec/encoder.h"
#include "net/packet_writer.h"
#include "net/packetizer.h"
#include "net/wire_format.h"
#include "platform/win/window.h"
#include "platform/winsock/datagram_io.h"
#include "state/process_state.h"

namespace capture {

DatagramsSent SendFrameDatagrams(SOCKET s, const sockaddr_in& to, std::span<const uint8_t> block,
                                 size_t prefixLength, size_t frameLength) {
  DatagramsSent sent;
  const auto packetizer = net::FramePacketizer::Create(block, prefixLength, frameLength);
  if (!packetizer) {
    // An empty frame had nothing to lose and counts as complete; any other refusal means the frame
    // was dropped.
    sent.complete = frameLength == 0;
    return sent;
  }
  // A 2000-byte frame behind a 28-byte prefix goes out as 828, 828 and 428 bytes. If the second
  // send fails, the result is 1 datagram, 828 bytes and not complete.
  for (size_t k = 0; k < packetizer->Count(); ++k) {
    const net::DatagramParts parts = packetizer->Parts(k);
    const int n = platform::SendDatagramGather(s, parts.prefix, parts.slice, to);
    if (n < 0 || static_cast<size_t>(n) != parts.size()) {
      sent.complete = false;
      break;
    }
    ++sent.datagrams;
    sent.bytes += parts.size();
  }
  return sent;
}

BOOL SendFrame(std::span<const uint8_t> frame) {
  state::ProcessVideoState& state = state::VideoState();
  SendSession& session = Session();
  if (state.pPacketBuf == nullptr || session.packetBufBytes < net::kHeaderSize) return FALSE;
  const std::span<uint8_t> packet(state.pPacketBuf.get(), session.packetBufBytes);

  // Held in a local because the string_view below points into it.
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
  // The DWORD difference stays right when the tick count wraps: from 0xFFFFFFF0 to 0x10 is 32 ms,
  // giving 32000. The 64-bit factor keeps the product from overflowing. The first frame has no
  // predecessor and passes 0.
  const int64_t frameUs = session.lastEncodeTick
                              ? int64_t{1000} * static_cast<DWORD>(now - *session.lastEncodeTick)
                              : 0;
  // Stored before encoding, so the next interval counts from this attempt even if it fails.
  session.lastEncodeTick = now;
  const codec::FrameSettings settings{state.nQualityPreset.load(), state.nKeyInterval.load(),
                                      session.bUseRGB16, frameUs};
  if (!codec::EncodeFrame(state.encCreate, state.encFrame, state.encStats, state.nFramesSinceKey,
                          settings, frame, payload)) {
    return FALSE;
  }
  const int32_t length = state.encFrame.length;
  // The sign is tested before the cast, which would turn a negative length into a huge one.
  // Returning here leaves sequence and timestamp as they were.
  if (length < 0 || static_cast<size_t>(length) > payload.size()) return FALSE;

  // The datagrams carry the number from before the increment, written into the header above.
  state.usSequence.fetch_add(1);
  (void)net::CompleteVideoPacketHeader(packet.first(prefix), state.encFrame.intra != 0,
                                       static_cast<uint32_t>(length));

  const auto remoteIp = state.szSendRemoteIP.Snapshot();
  const sockaddr_in to = platform::MakeDestination(remoteIp.data(), state.usSendRemotePort.load());
  SendFrameDatagrams(state.hSendSocket.load(), to, packet, prefix, static_cast<size_t>(length));

  // Also after a stopped send and after an empty frame.
  state.dwTimestamp.fetch_add(state.dwTimestampStep.load());
  return TRUE;
}

}  // namespace capture
