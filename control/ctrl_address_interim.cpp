// The address methods and the closing of owned sockets, built only while the network
// code's own control/ctrl_address.cpp is not in the tree (control/CMakeLists.txt picks one).
#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include "control/process_state.h"
#include "control/text_field.h"
#include "control/velmora_ctrl.h"

namespace {

// A number that is closed or names a file makes getsockopt fail, so it is refused just as a stream
// socket is.
bool IsDatagramSocket(int s) {
  int type = 0;
  socklen_t len = sizeof type;
  return getsockopt(s, SOL_SOCKET, SO_TYPE, &type, &len) == 0 && type == SOCK_DGRAM;
}

bool IsGroupText(const char* text) {
  const uint32_t address = ntohl(inet_addr(text ? text : ""));
  return (address >> 28) == 0xE;
}

void CloseSocket(int s) {
  close(s);
}

}  // namespace

BOOL CVelmoraCtrl::SetLocalIPAddress(LPCTSTR szIP, short usPort) {
  if (m_lCodeOrDecode == 2) {
    control::CopyToTextField(m_szRecvLocalIP, szIP);
    // A port above 32767 arrives as a negative short and the cast restores it: -25536 becomes
    // 40000.
    m_usRecvLocalPort = static_cast<USHORT>(usPort);
    return TRUE;
  }
  if (m_lCodeOrDecode == 1) {
    control::CopyToTextField(m_szSendLocalIP, szIP);
    m_usSendLocalPort = static_cast<USHORT>(usPort);
    return TRUE;
  }
  return FALSE;
}

// Answers hSock only when it was adopted; sharing the other role's socket still answers -1. The
// remote port is stored first, so the comparison of ports further down sees this call's value.
LONG CVelmoraCtrl::SetRemoteIPAddress(LPCTSTR szIP, short usPort, LONG hSock) {
  control::ProcessVideoState& state = control::VideoState();
  const auto port = static_cast<uint16_t>(usPort);
  if (m_lCodeOrDecode == 2) {
    state.usRecvRoleRemotePort = port;
  } else if (m_lCodeOrDecode == 1) {
    state.szSendRemoteIP.Set(szIP);
    state.usSendRemotePort.store(port);
    state.usSendRoleRemotePort = port;
  }
  if (control::IsSocket(hSock) && IsDatagramSocket(hSock)) {
    if (m_lCodeOrDecode == 2) {
      state.hRecvSocket = hSock;
      // Clearing the flag keeps CloseOwnedSockets from closing a socket that belongs to the host.
      m_bOwnsRecvSocket = 0;
      return hSock;
    }
    if (m_lCodeOrDecode == 1) {
      state.hSendSocket.store(hSock);
      m_bOwnsSendSocket = 0;
      return hSock;
    }
    return -1;
  }
  const bool portsEqual = state.usSendRoleRemotePort == state.usRecvRoleRemotePort;
  if (m_lCodeOrDecode == 2) {
    m_bOwnsRecvSocket = 0;
    if (portsEqual && control::IsSocket(state.hSendSocket.load())) {
      state.hRecvSocket = state.hSendSocket.load();
    }
  } else if (m_lCodeOrDecode == 1) {
    m_bOwnsSendSocket = 0;
    if (portsEqual && control::IsSocket(state.hRecvSocket)) {
      state.hSendSocket.store(state.hRecvSocket);
    }
  }
  return -1;
}

BOOL CVelmoraCtrl::SetMulticastIPAddress(LPCTSTR szIP, short usPort) {
  if (m_lCodeOrDecode == 1) return FALSE;
  // Tested before anything is written, so a refused address leaves the earlier group and
  // m_bMulticast as they were.
  if (!IsGroupText(szIP)) return FALSE;
  m_bMulticast = 1;
  control::CopyToTextField(m_szMulticastIP, szIP);
  m_usMulticastPort = static_cast<USHORT>(usPort);
  return TRUE;
}

// The send and receive handles are process-wide, so this instance's flags decide whether it may
// close them; the multicast handle is its own and needs no flag.
void CVelmoraCtrl::CloseOwnedSockets() {
  control::ProcessVideoState& state = control::VideoState();
  if (m_bOwnsRecvSocket) {
    if (control::IsSocket(state.hRecvSocket)) CloseSocket(state.hRecvSocket);
    state.hRecvSocket = control::kNoSocket;
  }
  if (m_hMulticastSocket != control::kNoSocket) {
    CloseSocket(m_hMulticastSocket);
    m_hMulticastSocket = control::kNoSocket;
  }
  if (m_bOwnsSendSocket) {
    // Loaded once, so the number tested is the number closed.
    const control::SocketHandle s = state.hSendSocket.load();
    if (control::IsSocket(s)) CloseSocket(s);
    state.hSendSocket.store(control::kNoSocket);
  }
}
