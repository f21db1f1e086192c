// A control's addresses and what it owns of the process's sockets. The address methods
// store into it; the sender and the receiver read it and report back which socket they
// opened, so that the control can set its ownership flags.
#pragma once

#include "platform/win/types.h"
#include "state/process_state.h"
#include "state/text_field.h"

namespace state {

struct ControlAddresses {
  TextField m_szSendLocalIP = {};  // where the send socket is bound when this control opens it
  USHORT m_usSendLocalPort = 0;
  TextField m_szRecvLocalIP = {};  // where the receive socket is bound when this control opens it
  USHORT m_usRecvLocalPort = 0;
  BOOL m_bMulticast = 0;           // a group is set: RecvVideo opens a multicast socket
  TextField m_szMulticastIP = {};  // the group, dotted text
  USHORT m_usMulticastPort = 0;
  SocketHandle m_hMulticastSocket = kNoSocket;  // this control's own group socket
  BOOL m_bOwnsSendSocket = 0;  // this control opened hSendSocket and closes it at destruction
  BOOL m_bOwnsRecvSocket = 0;  // this control opened hRecvSocket and closes it at destruction
};

}  // namespace state
