// A receiver's request for a key frame (net/repair_format.h), sent where its KeepAlivePackets
// go, and the sender's reading of requests on its own socket.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "platform/winsock/winsock.h"
#include "state/process_state.h"

namespace net {

// Writes a request and sends it on hSendSocket to szSendRemoteIP:usSendRemotePort, as a
// KeepAlivePacket goes, without waiting. sequence: the frame the receiver was on when it lost
// the stream; number: the receiver's count of requests. True when it went out.
bool SendKeyFrameRequest(const state::ProcessVideoState& state, uint16_t sequence, uint16_t number);

// Reads what waits on s, without waiting, into buf, at most maxDatagrams; returns the
// key-frame requests among them. Everything else read is dropped: the socket is one that
// only the sender reads.
size_t ReadKeyFrameRequests(SOCKET s, std::span<uint8_t> buf, size_t maxDatagrams);

}  // namespace net
