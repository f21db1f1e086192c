#include "sending/frame_sender.h"

#include <string_view>

#include "codec/encoder.h"
#include "net/frame_datagrams.h"
#include "net/key_frame_request.h"
#include "net/packet_writer.h"
#include "net/packetizer.h"
#include "net/repair_format.h"
#include "net/wire_format.h"
#include "platform/observe/stream_frames.h"
#include "platform/win/window.h"
#include "platform/winsock/datagram_io.h"
#include "sending/send_counts.h"
#include "state/repair_settings.h"

namespace sending {
namespace {

// Datagrams read off the send socket per frame at most: a flood is bounded by the reading.
constexpr size_t kMaxReadsPerFrame = 64;

// Whether this frame is to be a key frame because one was asked for: the requests handed
// over by a receiving control, and those on the send socket unless a receiving control
// reads that socket for video. At most one forced key frame per kForcedKeyFrameSpacingMs;
// a request that comes sooner waits for that time, or for the encoder's own next key frame.
bool KeyFrameAskedFor(state::ProcessVideoState& state, state::SendSession& session, DWORD now) {
  const uint32_t handed = state.nKeyFrameRequests.exchange(0);
  if (!session.answerRequests) return false;
  size_t requests = handed;
  const state::SocketHandle s = state.hSendSocket.load();
  if (state::IsSocket(s) && s != state.hPolledRecvSocket.load() && session.repairDatagram) {
    requests += net::ReadKeyFrameRequests(s, session.repairDatagram.span(), kMaxReadsPerFrame);
  }
  if (requests > 0) {
    session.keyFrameRequested = true;
    Add(session.counts.get(), SendCount::kKeyFrameRequests, requests);
  }
  if (!session.keyFrameRequested) return false;
  return !session.lastForcedKeyTick ||
         static_cast<DWORD>(now - *session.lastForcedKeyTick) >= state::kForcedKeyFrameSpacingMs;
}

}  // namespace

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
  const bool forceKey = KeyFrameAskedFor(state, session, now);
  const codec::FrameSettings settings{state.nQualityPreset.load(), state.nKeyInterval.load(),
                                      session.bUseRGB16, frameUs, forceKey};
  if (!codec::EncodeFrame(state.encCreate, state.encFrame, state.encStats, state.nFramesSinceKey,
                          settings, frame, payload)) {
    return FALSE;
  }
  const int32_t length = state.encFrame.length;
  if (length < 0 || static_cast<size_t>(length) > payload.size()) return FALSE;
  const bool keyFrame = state.encFrame.intra != 0;
  if (keyFrame) {
    if (forceKey) {
      session.lastForcedKeyTick = now;
      Add(session.counts.get(), SendCount::kKeyFramesForced);
    }
    session.keyFrameRequested = false;
  }

  // The datagrams carry the number from before the increment, written into the header above.
  state.usSequence.fetch_add(1);
  (void)net::CompleteVideoPacketHeader(packet.first(prefix), keyFrame,
                                       static_cast<uint32_t>(length));

  const auto remoteIp = state.szSendRemoteIP.Snapshot();
  const sockaddr_in to = platform::MakeDestination(remoteIp.data(), state.usSendRemotePort.load());
  const state::SocketHandle s = state.hSendSocket.load();
  const size_t frameLength = static_cast<size_t>(length);
  // Parity goes first: a receiver then knows how the frame was cut before its pieces come,
  // and can rebuild a lost one as soon as the rest is in.
  const size_t groups =
      net::ParityGroupCount(net::DatagramCount(frameLength), session.repairOverhead);
  if (groups > 0 && session.repairDatagram) {
    const net::DatagramsSent parity =
        net::SendParityDatagrams(s, to, packet, prefix, frameLength, groups,
                                 session.repairDatagram.span(), session.pieceChecks);
    Add(session.counts.get(), SendCount::kParitySent, parity.datagrams);
    Add(session.counts.get(), SendCount::kParityBytesSent, parity.bytes);
  }
  net::SendFrameDatagrams(s, to, packet, prefix, frameLength);
  platform::NotifyStreamFrameSent(payload.first(frameLength), keyFrame);

  // Also after a stopped send and after an empty frame.
  state.dwTimestamp.fetch_add(state.dwTimestampStep.load());
  return TRUE;
}

}  // namespace sending
