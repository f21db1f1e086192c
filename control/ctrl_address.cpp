// The three address methods and the closing of the sockets a control owns. The methods
// open, close and re-bind nothing: they store addresses, adopt a handed-over socket, and
// let a sender and a receiver of one process share one socket when their remote ports are
// equal. Window thread only.
#include "control/velmora_ctrl.h"
#include "net/addressing.h"
#include "platform/winsock/winsock.h"
#include "state/process_state.h"
#include "state/text_field.h"

namespace {

constexpr int32_t kSenderRole = 1;
constexpr int32_t kReceiverRole = 2;

// A host may pass no text at all; it is stored as empty text.
LPCSTR TextOrEmpty(LPCSTR text) {
  return text != nullptr ? text : "";
}

// Closes a process-wide socket on behalf of its owner. The other role's variable may hold
// the same number (a shared socket); it is set to none too, because a closed descriptor
// number is soon given to the next file or socket the process opens, and video must not
// go out on, or be read from, whatever that turns out to be.
void CloseShared(state::SocketHandle s) {
  if (!state::IsSocket(s)) return;
  closesocket(s);
  state::ProcessVideoState& state = state::VideoState();
  if (state.hRecvSocket == s) state.hRecvSocket = state::kNoSocket;
  state::SocketHandle expected = s;
  state.hSendSocket.compare_exchange_strong(expected, state::kNoSocket);
}

}  // namespace

BOOL CVelmoraCtrl::SetLocalIPAddress(LPCTSTR szIP, short usPort) {
  if (m_lCodeOrDecode == kReceiverRole) {
    state::CopyToTextField(m_szRecvLocalIP, TextOrEmpty(szIP));
    m_usRecvLocalPort = static_cast<USHORT>(usPort);
    return TRUE;
  }
  if (m_lCodeOrDecode == kSenderRole) {
    state::CopyToTextField(m_szSendLocalIP, TextOrEmpty(szIP));
    m_usSendLocalPort = static_cast<USHORT>(usPort);
    return TRUE;
  }
  return FALSE;
}

LONG CVelmoraCtrl::SetRemoteIPAddress(LPCTSTR szIP, short usPort, LONG hSock) {
  state::ProcessVideoState& state = state::VideoState();
  const auto port = static_cast<uint16_t>(usPort);
  if (m_lCodeOrDecode == kReceiverRole) {
    state.usRecvRoleRemotePort = port;
  } else if (m_lCodeOrDecode == kSenderRole) {
    state.szSendRemoteIP.Set(TextOrEmpty(szIP));
    state.usSendRemotePort.store(port);
    state.usSendRoleRemotePort = port;
  }

  // A handed-over number is adopted only when it names an IPv4 datagram socket, so that a
  // script cannot make the control send on, read from or later use a file, pipe or
  // connection of the host process. Any other number counts as no socket.
  if (state::IsSocket(hSock) && net::IsIPv4DatagramSocket(hSock)) {
    if (m_lCodeOrDecode == kReceiverRole) {
      state.hRecvSocket = hSock;
      m_bOwnsRecvSocket = 0;
      return hSock;
    }
    if (m_lCodeOrDecode == kSenderRole) {
      state.hSendSocket.store(hSock);
      m_bOwnsSendSocket = 0;
      return hSock;
    }
    return -1;
  }

  // The test is made only now: a socket the other role opens later is not shared.
  const bool portsEqual = state.usSendRoleRemotePort == state.usRecvRoleRemotePort;
  if (m_lCodeOrDecode == kReceiverRole) {
    m_bOwnsRecvSocket = 0;
    const state::SocketHandle send = state.hSendSocket.load();
    if (portsEqual && state::IsSocket(send)) state.hRecvSocket = send;
  } else if (m_lCodeOrDecode == kSenderRole) {
    m_bOwnsSendSocket = 0;
    if (portsEqual && state::IsSocket(state.hRecvSocket)) {
      state.hSendSocket.store(state.hRecvSocket);
    }
  }
  return -1;
}

BOOL CVelmoraCtrl::SetMulticastIPAddress(LPCTSTR szIP, short usPort) {
  if (m_lCodeOrDecode == kSenderRole) return FALSE;
  // The group is tested on the text as it would be stored, so the test and the later
  // opening of the socket see the same address.
  state::TextField candidate;
  state::CopyToTextField(candidate, TextOrEmpty(szIP));
  if (!net::IsGroupAddress(net::AddressFromText(candidate))) return FALSE;
  m_bMulticast = 1;
  state::CopyToTextField(m_szMulticastIP, TextOrEmpty(szIP));
  m_usMulticastPort = static_cast<USHORT>(usPort);
  return TRUE;
}

void CVelmoraCtrl::CloseOwnedSockets() {
  state::ProcessVideoState& state = state::VideoState();
  if (m_bOwnsRecvSocket) {
    CloseShared(state.hRecvSocket);
    state.hRecvSocket = state::kNoSocket;
  }
  if (m_hMulticastSocket != state::kNoSocket) {
    if (state::IsSocket(m_hMulticastSocket)) closesocket(m_hMulticastSocket);
    m_hMulticastSocket = state::kNoSocket;
  }
  if (m_bOwnsSendSocket) {
    CloseShared(state.hSendSocket.load());
    state.hSendSocket.store(state::kNoSocket);
  }
}
