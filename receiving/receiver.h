// The receiving flow (datagram -> frame -> decode -> draw), composed over the net, codec and
// display areas: the work of RecvVideo after its guard, of StopRecv, and of one tick of the
// receive timer, on the receive state, the addresses and the process-wide state it is
// handed. The control keeps the guards, the ErrorIds, its flags, the timer and its window
// (device context and rectangle, display/draw_target.h), and applies what these return.
//
// Window thread only; no lock. Several receiving controls of a process share the receive
// socket, the sequence values and the tick count; each has its own group socket, buffers,
// drawing handle and decoder.
#pragma once

#include <chrono>
#include <cstddef>

#include "net/datagram_reader.h"
#include "state/control_addresses.h"
#include "state/process_state.h"
#include "state/receive_state.h"

namespace receiving {

struct ReceiveStart {
  bool started = false;  // the decoder exists: the caller sets m_bReceiving, starts its timer
  bool openedRecvSocket =
      false;  // this start opened hRecvSocket (or tried): the caller owns it now
};

// With the control's buffers in place:
//  1. The receive socket: one the process holds is drained unread if it still is an IPv4
//     datagram socket (a shared or handed-over number may since have been closed and given to
//     a file or connection of the host); otherwise one is opened at m_szRecvLocalIP and
//     m_usRecvLocalPort and stored in hRecvSocket, successfully or as -1.
//  2. When m_bMulticast is set, a fresh group socket in m_hMulticastSocket (-1 if it fails).
//  3. A drawing handle in m_hDrawDib.
//  4. The decoder for the video-out size of this moment.
//  5. The loss-repair settings, read from the INI file (receiving/repair_path.h).
// When the decoder cannot be created the group socket and drawing handle opened here are
// closed again (so repeated failures pile nothing up) and the receive socket stays.
[[nodiscard]] ReceiveStart StartReceiving(state::ReceiveState& receive,
                                          state::ControlAddresses& addresses,
                                          state::ProcessVideoState& state);

// Closes the group socket, the drawing handle and the decoder. The receive socket, the
// reassembly buffer and its count, and the process's sequence values and tick count stay.
void StopReceiving(state::ReceiveState& receive, state::ControlAddresses& addresses,
                   state::ProcessVideoState& state);

// What one tick may spend reading, assembling, decoding and drawing: half of the 30 ms period,
// so a flood of small decodable frames leaves the window thread half of its time for the
// host and the next tick comes on time. What waits past it is read by the next tick; a tick
// always processes at least one datagram.
inline constexpr std::chrono::milliseconds kTickBudget{15};

// One tick of a receiving control: counts the process's tick and on every tenth (the first
// included) sends a KeepAlivePacket; then reads and processes what waits, the group socket's
// datagrams first, one datagram per poll, at most maxDatagrams, and nothing at all while the
// process has no receive socket, and nothing more once kTickBudget is spent. Returns the
// datagrams read.
size_t ReceiveTick(state::ReceiveState& receive, const state::ControlAddresses& addresses,
                   state::ProcessVideoState& state,
                   size_t maxDatagrams = net::kMaxDatagramsPerTick);

// The poll loop of a tick alone.
size_t ReadAndProcess(state::ReceiveState& receive, state::SocketHandle multicastSocket,
                      state::ProcessVideoState& state,
                      size_t maxDatagrams = net::kMaxDatagramsPerTick,
                      std::chrono::nanoseconds budget = kTickBudget);

}  // namespace receiving
