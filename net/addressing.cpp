/*
 * Turns dotted address text into a host-order number, and asks the system whether a socket number
 * belongs to a datagram socket.
 */
#include "net/addressing.h"

namespace net {

uint32_t AddressFromText(const char* dottedIp) {
  if (dottedIp == nullptr) return INADDR_NONE;
  return ntohl(inet_addr(dottedIp));
}

bool IsDatagramSocket(SOCKET s) {
  if (s < 0) return false;
  int type = 0;
  socklen_t length = sizeof type;
  if (getsockopt(s, SOL_SOCKET, SO_TYPE, &type, &length) != 0) return false;
  return length == sizeof type && type == SOCK_DGRAM;
}

}  // namespace net
