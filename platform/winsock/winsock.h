// The Windows Sockets names the control uses, over POSIX sockets. A SOCKET is the file
// descriptor itself; sockaddr, inet_addr, select, recvfrom and sendto are the system's own.
// The control never starts or stops a socket library, and none is needed here.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/select.h>
#include <sys/socket.h>

#include "platform/win/types.h"

using SOCKET = int;
using GROUP = unsigned int;

#define INVALID_SOCKET (-1)
#define SOCKET_ERROR (-1)

// WSASocketA flags: overlapped I/O and the multipoint leaf roles of a group member.
#define WSA_FLAG_OVERLAPPED 0x01
#define WSA_FLAG_MULTIPOINT_C_ROOT 0x02
#define WSA_FLAG_MULTIPOINT_C_LEAF 0x04
#define WSA_FLAG_MULTIPOINT_D_ROOT 0x08
#define WSA_FLAG_MULTIPOINT_D_LEAF 0x10

// WSAJoinLeaf directions.
#define JL_SENDER_ONLY 0x01
#define JL_RECEIVER_ONLY 0x02
#define JL_BOTH 0x04

// WSAIoctl code that sets the time to live of the socket's multicast datagrams.
#define SIO_MULTICAST_SCOPE 0x8800000AUL

// Error numbers are the system's errno values under the Winsock names.
#define WSAEWOULDBLOCK EWOULDBLOCK
#define WSAEINVAL EINVAL
#define WSAENOTSOCK ENOTSOCK
#define WSAEFAULT EFAULT
#define WSAEOPNOTSUPP EOPNOTSUPP
#define WSAEACCES EACCES

// Opaque records of the Winsock interface that the control passes only as null.
struct WSAPROTOCOL_INFOA;
struct WSABUF;
struct QOS;
struct WSAOVERLAPPED;
using LPWSAPROTOCOL_INFOA = WSAPROTOCOL_INFOA*;
using LPWSABUF = WSABUF*;
using LPQOS = QOS*;
using LPWSAOVERLAPPED = WSAOVERLAPPED*;
using LPWSAOVERLAPPED_COMPLETION_ROUTINE = void (*)(DWORD, DWORD, LPWSAOVERLAPPED, DWORD);

// closesocket: closes the descriptor.
int closesocket(SOCKET s);

// ioctlsocket: FIONBIO with a nonzero *argp makes the socket non-blocking, zero blocking.
int ioctlsocket(SOCKET s, long cmd, ULONG* argp);

// WSASocketA: a socket for the address family, type and protocol. The overlapped and
// multipoint leaf flags are accepted (every socket here can be polled and joined);
// protocol information and socket groups are not supported and give WSAEINVAL.
SOCKET WSASocketA(int af, int type, int protocol, LPWSAPROTOCOL_INFOA lpProtocolInfo, GROUP g,
                  DWORD dwFlags);

// WSAIoctl: SIO_MULTICAST_SCOPE with a 32-bit integer sets IP_MULTICAST_TTL, lowered to
// the process's limit when one is set (socket_limits.h); overlapped
// operation is not supported. Any other code gives WSAEOPNOTSUPP.
int WSAIoctl(SOCKET s, DWORD dwIoControlCode, LPVOID lpvInBuffer, DWORD cbInBuffer,
             LPVOID lpvOutBuffer, DWORD cbOutBuffer, DWORD* lpcbBytesReturned,
             LPWSAOVERLAPPED lpOverlapped, LPWSAOVERLAPPED_COMPLETION_ROUTINE lpCompletionRoutine);

// WSAJoinLeaf: joins the IPv4 group in name (IP_ADD_MEMBERSHIP on the default interface)
// and returns s; a group the process's limits leave out fails with WSAEACCES. Caller and callee
// data and quality of service are not supported. INVALID_SOCKET on failure, with the reason in
// WSAGetLastError.
SOCKET WSAJoinLeaf(SOCKET s, const sockaddr* name, int namelen, LPWSABUF lpCallerData,
                   LPWSABUF lpCalleeData, LPQOS lpSQOS, LPQOS lpGQOS, DWORD dwFlags);

// WSAGetLastError: the error of the last failed socket call on this thread.
int WSAGetLastError();
