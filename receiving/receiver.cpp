#include "receiving/receiver.h"

#include <span>

#include "codec/decoder.h"
#include "net/addressing.h"
#include "net/keep_alive.h"
#include "net/open_video_socket.h"
#include "platform/vfw/drawdib.h"
#include "receiving/receive_counts.h"
#include "receiving/receive_path.h"
#include "receiving/repair_path.h"

namespace receiving {
namespace {

using net::AddressFromText;
using net::DrainSocket;
using net::IsIPv4DatagramSocket;
using net::OpenVideoSocket;

std::span<uint8_t> DatagramBuffer(state::ReceiveState& receive) {
  return receive.m_pDatagramBuf.span();
}

// The group socket is this control's alone and never handed over, so any number but -1 is
// one it opened.
void CloseGroupSocket(state::ControlAddresses& addresses) {
  if (addresses.m_hMulticastSocket >= 0) closesocket(addresses.m_hMulticastSocket);
  addresses.m_hMulticastSocket = state::kNoSocket;
}

void CloseDrawHandle(state::ReceiveState& receive) {
  if (receive.m_hDrawDib != nullptr) DrawDibClose(receive.m_hDrawDib);
  receive.m_hDrawDib = nullptr;
}

}  // namespace

ReceiveStart StartReceiving(state::ReceiveState& receive, state::ControlAddresses& addresses,
                            state::ProcessVideoState& state) {
  ReceiveStart result;
  if (!receive.HasBuffers()) return result;

  const state::SocketHandle held = state.hRecvSocket;
  if (state::IsSocket(held) && IsIPv4DatagramSocket(held)) {
    // What waited before reception started is stale.
    DrainSocket(held, DatagramBuffer(receive));
  } else {
    state.hRecvSocket =
        OpenVideoSocket(AddressFromText(addresses.m_szRecvLocalIP), addresses.m_usRecvLocalPort);
    result.openedRecvSocket = true;
  }

  bool openedGroupSocket = false;
  if (addresses.m_bMulticast) {
    CloseGroupSocket(addresses);
    addresses.m_hMulticastSocket =
        OpenVideoSocket(AddressFromText(addresses.m_szMulticastIP), addresses.m_usMulticastPort);
    openedGroupSocket = true;
  }

  CloseDrawHandle(receive);
  receive.m_hDrawDib = DrawDibOpen();
  PrepareRepair(receive.repair);

  // The decoder writes its pictures into m_pDecodedImage, where drawing reads them.
  if (!codec::CreateDecoder(receive.m_decCreate, state.nVideoOutWidth, state.nVideoOutHeight,
                            receive.m_pDecodedImage.span())) {
    if (openedGroupSocket) CloseGroupSocket(addresses);
    CloseDrawHandle(receive);
    return result;
  }
  result.started = true;
  // The sender of the process leaves the socket that video arrives on to its receivers.
  ++state.nReceivingControls;
  state.hPolledRecvSocket.store(state.hRecvSocket);
  return result;
}

void StopReceiving(state::ReceiveState& receive, state::ControlAddresses& addresses,
                   state::ProcessVideoState& state) {
  if (state.nReceivingControls > 0 && --state.nReceivingControls == 0) {
    state.hPolledRecvSocket.store(state::kNoSocket);
  }
  CloseGroupSocket(addresses);
  CloseDrawHandle(receive);
  codec::DestroyDecoder(receive.m_decCreate);
}

size_t ReadAndProcess(state::ReceiveState& receive, state::SocketHandle multicastSocket,
                      state::ProcessVideoState& state, size_t maxDatagrams,
                      std::chrono::nanoseconds budget) {
  if (!receive.HasBuffers()) return 0;
  const state::SocketHandle recvSocket = state.hRecvSocket;
  // Without a receive socket nothing is read, not even the group socket. A number that no
  // longer names a datagram socket is none: whatever now has it is not video.
  if (!state::IsSocket(recvSocket) || !IsIPv4DatagramSocket(recvSocket)) return 0;

  const std::span<uint8_t> buf = DatagramBuffer(receive);
  const auto started = std::chrono::steady_clock::now();
  size_t read = 0;
  while (read < maxDatagrams) {
    if (read > 0 && std::chrono::steady_clock::now() - started >= budget) break;
    const net::Ready ready = net::PollSockets(recvSocket, multicastSocket);
    if (ready == net::Ready::kNone) break;
    state::StreamSource from;
    const int n = net::ReadWaitingDatagram(
        ready == net::Ready::kMulticast ? multicastSocket : recvSocket, buf, &from);
    ++read;
    // -1: an error, fetched with the read and ignored; 0: an empty datagram, too short.
    if (n < 0) continue;
    Add(receive.counts.get(), Count::kDatagrams);
    if (n == 0) {
      Add(receive.counts.get(), Count::kTooShort);
      continue;
    }
    ProcessDatagram(receive, state, static_cast<size_t>(n), from);
  }
  return read;
}

size_t ReceiveTick(state::ReceiveState& receive, const state::ControlAddresses& addresses,
                   state::ProcessVideoState& state, size_t maxDatagrams) {
  const uint32_t t = state.nTimerTicks++;
  if (net::IsKeepAliveTick(t)) net::SendKeepAlive(state);
  // A socket handed over or shared since the last tick is the one read now.
  state.hPolledRecvSocket.store(state.hRecvSocket);
  const size_t read = ReadAndProcess(receive, addresses.m_hMulticastSocket, state, maxDatagrams);
  // Everything that had come is read: a frame that still lacks a piece has lost it.
  CompleteAndShowOpenFrame(receive, state);
  AskForKeyFrameIfWaiting(receive, state);
  return read;
}

}  // namespace receiving
