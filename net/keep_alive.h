// The KeepAlivePacket that receiving controls send on every tenth tick of the process: the
// header with the sender's frame values as they stand, the source id in the length word,
// and the name block when the user has a name; 12 or 28 bytes.
//
// Window thread. The frame values and the name are read as the capture thread may be
// writing them, each a single atomic word or a locked copy.
#pragma once

#include "state/process_state.h"

namespace net {

// Writes the packet and sends it on hSendSocket to szSendRemoteIP:usSendRemotePort, the
// destination of the video. The result of the send is not examined. Nothing is sent when
// the process has no send socket, or when the number it holds no longer names an IPv4
// datagram socket (a handed-over socket closed by the host, its number reused). The send
// never waits.
void SendKeepAlive(const state::ProcessVideoState& state);

// Whether tick t of the process (t counted from 0) sends one: every tenth, from the first.
constexpr bool IsKeepAliveTick(uint32_t t) {
  return t % 10 == 0;
}

}  // namespace net
